/*
 * Computes WCAG-style relative luminance and contrast ratio from sRGB channels, an alpha blend for
 * translucent text over a fill, and a white-or-dark text choice built on the ratio.
 */
#include "app/kit/Contrast.h"

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// The near-black of the panels: dark text on a light fill.
const QColor kDarkText(13, 13, 15);

double channel(double value)
{
    // Undoes the sRGB transfer curve: linear below 0.04045, a 2.4 power above it.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // The 0.05 added to each side keeps the ratio finite for black: white on black gives 1.05 /
    // 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor over(const QColor& top, const QColor& under)
{
    const QColor a = top.toRgb();
    const QColor b = under.toRgb();
    const double alpha = a.alphaF();
    // Straight, non-premultiplied blend by top's alpha; under's alpha is not used, and the result
    // comes back fully opaque.
    const auto mix = [alpha](double front, double back) { return front * alpha + back * (1 - alpha); };
    return QColor::fromRgbF(
        float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())), float(mix(a.blueF(), b.blueF())));
}

QColor textOn(const QColor& fill)
{
    const QColor white(Qt::white);
    return contrastRatio(white, fill) >= contrastRatio(kDarkText, fill) ? white : kDarkText;
}

} // namespace corvelle
