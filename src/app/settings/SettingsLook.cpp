/*
 * Defines the settings windows' fonts and colours as plain functions: sizes go through the text
 * scale, and every colour is white at a fixed opacity.
 */
#include "app/settings/SettingsLook.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"

#include <cmath>

namespace corvelle::SettingsLook
{

namespace
{

// Every settings colour passes through here, so it changes only in alpha.
QColor white(double opacity)
{
    return CVColor::withAlpha(QColor(255, 255, 255), opacity);
}

} // namespace

FontSpec cardTitle()
{
    return CVFont::monoSpec(10, QFont::DemiBold);
}

FontSpec rowLabel()
{
    return FontSpec{CVFont::scaledSize(13), QFont::Normal, FontDesign::standard};
}

FontSpec caption()
{
    return FontSpec{CVFont::scaledSize(11), QFont::Normal, FontDesign::standard};
}

FontSpec callout()
{
    return FontSpec{CVFont::scaledSize(12), QFont::Normal, FontDesign::standard};
}

FontSpec paneTitle()
{
    return FontSpec{CVFont::scaledSize(17), QFont::DemiBold, FontDesign::standard};
}

int controlWidth(int width)
{
    // Rounded up so a control never loses width: 50 at scale 1.25 gives 62.5, drawn 63 wide.
    return static_cast<int>(std::ceil(width * CVFont::contentScaleFactor()));
}

QColor primaryText()
{
    return white(0.92);
}

QColor secondaryText()
{
    return white(0.55);
}

QColor cardFill()
{
    return white(0.045);
}

QColor cardBorder()
{
    return white(0.07);
}

QColor divider()
{
    // The platform separator on a dark surface is white at about a quarter.
    return white(0.25 * 0.35);
}

QColor fieldFill(bool focused)
{
    // Brighter while the field has the keyboard.
    return white(focused ? 0.12 : 0.07);
}

} // namespace corvelle::SettingsLook
