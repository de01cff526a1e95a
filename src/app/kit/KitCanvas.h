#pragma once

#include <QImage>
#include <QSize>

namespace corvelle
{

/// Images for painting kit views offscreen (previews, tests, icons made at run time).
namespace KitCanvas
{

/// A transparent image of `logicalSize` device-independent pixels at `scale` device pixels per
/// pixel. It carries the screen's logical resolution: Qt sizes text by the resolution of the
/// device it paints on, and a plain QImage claims 72 per inch, which would shrink every font.
QImage image(QSize logicalSize, double scale);

} // namespace KitCanvas
} // namespace corvelle
