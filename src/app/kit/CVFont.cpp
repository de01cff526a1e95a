/*
 * Turns a base point size into the size drawn now. The stored text scale is read, checked and
 * clamped, the product is rounded to half points, and the current interface style picks the font
 * design.
 */
#include "app/kit/CVFont.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

#include <algorithm>
#include <cmath>

namespace corvelle::CVFont
{

double contentScaleFactor(std::optional<double> stored)
{
    // These tests come before the clamp because a NaN compares false both ways, and std::clamp
    // would hand it back unchanged.
    if (!stored || !std::isfinite(*stored) || *stored <= 0.0)
        return CVSettings::contentScale.fallback;
    return std::clamp(*stored, 0.8, 1.6);
}

double contentScaleFactor()
{
    return contentScaleFactor(CVSettings::contentScale.stored());
}

double scaledSize(double size)
{
    // Doubling, rounding and halving snaps to half points: 13 at factor 1.25 is 16.25, ×2 = 32.5,
    // rounds to 33, /2 = 16.5.
    return std::round(size * contentScaleFactor() * 2.0) / 2.0;
}

FontSpec uiSpec(double size, QFont::Weight weight)
{
    const bool rounded = CVInterfaceStyle::current() == CVInterfaceStyle::aurora;
    return FontSpec{scaledSize(size), weight, rounded ? FontDesign::rounded : FontDesign::standard};
}

QFont ui(double size, QFont::Weight weight)
{
    return uiSpec(size, weight).toQFont();
}

FontSpec monoSpec(double size, QFont::Weight weight)
{
    return FontSpec{scaledSize(size), weight, FontDesign::monospaced};
}

QFont mono(double size, QFont::Weight weight)
{
    return monoSpec(size, weight).toQFont();
}

} // namespace corvelle::CVFont
