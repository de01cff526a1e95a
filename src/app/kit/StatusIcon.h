#pragma once

#include <QImage>

namespace corvelle
{

/// The picture of the status item: a working ghost with 1.5 pt pixels in an 18 × 18 frame,
/// rendered at scale 4, so 72 × 72 pixels. It keeps its own colours (not a template tinted by
/// the panel). The status item draws it once, still; previews render any instant.
namespace StatusIcon
{

inline constexpr int kPoints = 18;
inline constexpr int kScale = 4;

/// The icon at sprite time `t`.
QImage image(double t, bool reduceMotion);
/// The icon a status item shows for the whole run. It is drawn once, so it is the still frame
/// (as under reduce motion): eyes open whatever the instant of launch, never caught mid-blink.
QImage still();

} // namespace StatusIcon
} // namespace corvelle
