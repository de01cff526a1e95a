#pragma once

#include "app/kit/FontSpec.h"

#include <QFont>

#include <optional>

namespace corvelle
{

/// The interface's scaled fonts: sizes follow the user's text scale ("contentScale"), read at
/// every call so a change reaches the next drawing.
namespace CVFont
{

/// The text-scale factor of a stored "contentScale": absent (or 0 or less) gives 1, anything
/// else is clamped to 0.8…1.6.
double contentScaleFactor(std::optional<double> stored);
/// The factor of the value stored now; a value that is not a finite number counts as absent.
double contentScaleFactor();
/// `size` × the current factor, rounded to the nearest half point (halves away from zero).
double scaledSize(double size);

/// The scaled system font: rounded design while the current interface style is aurora, the
/// standard design otherwise.
FontSpec uiSpec(double size, QFont::Weight weight);
QFont ui(double size, QFont::Weight weight);

/// Scaled monospaced text: the same size rule, monospaced under every interface style.
FontSpec monoSpec(double size, QFont::Weight weight);
QFont mono(double size, QFont::Weight weight);

} // namespace CVFont
} // namespace corvelle
