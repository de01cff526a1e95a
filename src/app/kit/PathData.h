#pragma once

#include <QPainterPath>
#include <QStringView>

#include <optional>

namespace corvelle
{

/// Reads outline drawings written as SVG path data ("M0.5 0 L1 1 C… Z"), so marks can be kept
/// as text in the source. Understands M, L, H, V, C, S, Q and Z, upper case (absolute) and lower
/// case (relative), with numbers separated by spaces or commas and repeated argument groups.
namespace PathData
{

/// The path described by `data`, with the winding fill rule (a hole is a contour drawn the
/// other way round); none when the text is not well-formed path data.
std::optional<QPainterPath> parse(QStringView data);

} // namespace PathData
} // namespace corvelle
