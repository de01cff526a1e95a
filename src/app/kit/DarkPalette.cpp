/*
 * Builds one QPalette from fixed dark greys and white text at reduced alpha; only the highlight
 * comes from the current interface style. The accent is read when this is called, so a palette
 * built before a style change keeps the old accent until it is built again.
 */
#include "app/kit/DarkPalette.h"

#include "app/kit/CVInterfaceStyle.h"

#include <QColor>

namespace corvelle
{

QPalette darkPalette()
{
    QPalette palette;
    // Text is white at alpha 235 of 255, about 92 %. Faint, at 90 (about 35 %), serves
    // placeholders and disabled text.
    const QColor text(255, 255, 255, 235);
    const QColor faint(255, 255, 255, 90);
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.05f, 0.05f, 0.06f));
    palette.setColor(QPalette::Base, QColor(30, 30, 34));
    palette.setColor(QPalette::AlternateBase, QColor(36, 36, 40));
    palette.setColor(QPalette::Button, QColor(44, 44, 48));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, faint);
    palette.setColor(QPalette::ToolTipBase, QColor(44, 44, 48));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, CVInterfaceStyle::current().accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // The shades a style draws bevels, frames and separators with, around the dark button colour.
    palette.setColor(QPalette::Light, QColor(70, 70, 76));
    palette.setColor(QPalette::Midlight, QColor(56, 56, 62));
    palette.setColor(QPalette::Mid, QColor(36, 36, 40));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
    // Disabled items read as disabled: their text fades, their selection goes grey.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, faint);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(60, 60, 66));
    return palette;
}

} // namespace corvelle
