/*
 * Turns a FontSpec into a QFont. It picks the family list and style hint by design, applies the
 * weight, and converts the interface size into Qt points using a logical resolution. That
 * resolution comes from the primary screen, or is 96 when there is no GUI application, no screen
 * or no usable value.
 */
#include "app/kit/FontSpec.h"

#include "app/kit/KitFonts.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace corvelle
{
namespace
{

constexpr double kFallbackDpi = 96.0;

} // namespace

QFont FontSpec::toQFont() const
{
    return toQFont(logicalDpi());
}

QFont FontSpec::toQFont(double logicalDpiY) const
{
    // A zero, negative, NaN or infinite resolution would give a meaningless point size, so 96 is
    // used instead.
    const double dpi = std::isfinite(logicalDpiY) && logicalDpiY > 0.0 ? logicalDpiY : kFallbackDpi;
    QFont font;
    switch (design) {
    case FontDesign::standard:
        font.setFamilies({KitFonts::defaultFamily()});
        font.setStyleHint(QFont::SansSerif);
        break;
    case FontDesign::rounded: {
        const QString rounded = KitFonts::roundedFamily();
        if (rounded.isEmpty())
            font.setFamilies({KitFonts::defaultFamily()});
        else
            font.setFamilies({rounded, KitFonts::defaultFamily()});
        font.setStyleHint(QFont::SansSerif);
        break;
    }
    case FontDesign::monospaced:
        font.setFamilies({KitFonts::monospacedFamily()});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    }
    font.setWeight(weight);
    // For example, size 13 at 96 dpi gives 13 × 72 / 96 = 9.75 points, and at 72 dpi it stays 13;
    // a non-finite or non-positive result leaves the QFont at its default size.
    const double points = size * 72.0 / dpi;
    if (std::isfinite(points) && points > 0.0)
        font.setPointSizeF(points);
    return font;
}

double FontSpec::logicalDpi()
{
    // Under a plain QCoreApplication, or before any application object exists, there is no screen
    // to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return kFallbackDpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFallbackDpi;
    const double dpi = screen->logicalDotsPerInchY();
    return std::isfinite(dpi) && dpi > 0.0 ? dpi : kFallbackDpi;
}

} // namespace corvelle
