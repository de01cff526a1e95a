#pragma once

#include <QColor>

namespace corvelle
{

/// How well text of one colour reads on another: the ratio of their relative luminances, from 1
/// (the same) to 21 (black on white). Both colours are taken as opaque.
double contrastRatio(const QColor& a, const QColor& b);

/// The opaque colour that `top`, translucent, shows where it is drawn over the opaque `under`:
/// what `contrastRatio` compares for dimmed text.
QColor over(const QColor& top, const QColor& under);

/// The text colour for words on a button or badge filled with `fill`: white where white reads
/// at least as well as the panel's near-black, near-black otherwise (a light accent).
QColor textOn(const QColor& fill);

} // namespace corvelle
