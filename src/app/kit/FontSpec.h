#pragma once

#include <QFont>

namespace corvelle
{

/// The three designs of the interface's fonts.
enum class FontDesign
{
    /// The system's sans-serif family.
    standard,
    /// Comfortaa, falling back to the standard family where it is missing.
    rounded,
    /// DejaVu Sans Mono.
    monospaced,
};

/// A font as the interface describes it: a size in device-independent pixels (the interface's
/// "points" are 1/72 inch at a 72-per-inch logical resolution, so one point is one such pixel),
/// a weight and a design. Qt's own points are 1/72 of a real inch, so a size never goes into a
/// `QFont` unconverted: `toQFont` does it.
struct FontSpec
{
    double size = 13.0;
    QFont::Weight weight = QFont::Normal;
    FontDesign design = FontDesign::standard;

    /// The font for the primary screen's logical resolution.
    QFont toQFont() const;
    /// The font for a device of `logicalDpiY` dots per inch: point size = size × 72 / dpi.
    QFont toQFont(double logicalDpiY) const;

    /// The logical resolution fonts are made for: the primary screen's, 96 without a screen.
    /// Images that kit code paints text into must carry the same resolution (see `KitCanvas`).
    static double logicalDpi();

    bool operator==(const FontSpec&) const = default;
};

} // namespace corvelle
