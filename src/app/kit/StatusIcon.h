#pragma once

#include <QImage>

namespace corvelle
{

/// The picture of the status item: a working ghost with 1.5 pt pixels in an 18 × 18 frame,
/// rendered at scale 4, so 72 × 72 pixels. It keeps its own colours (not a template tinted by
/// the panel) and shows the frame of the instant it is made.
namespace StatusIcon
{

inline constexpr int kPoints = 18;
inline constexpr int kScale = 4;

/// The icon at sprite time `t`.
QImage image(double t, bool reduceMotion);
/// The icon now, with the user's reduce-motion setting.
QImage image();

} // namespace StatusIcon
} // namespace corvelle
