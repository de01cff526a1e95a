/*
 * Makes transparent premultiplied ARGB images whose pixel size is the logical size times the
 * scale. Each image is tagged with that pixel ratio and the logical DPI.
 */
#include "app/kit/KitCanvas.h"

#include "app/kit/FontSpec.h"

#include <cmath>

namespace corvelle::KitCanvas
{

QImage image(QSize logicalSize, double scale)
{
    // A non-finite, zero or negative scale falls back to 1. For example, 100×40 at 1.5 gives a
    // 150×60 image.
    const double factor = std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
    QImage canvas(static_cast<int>(std::ceil(logicalSize.width() * factor)),
                  static_cast<int>(std::ceil(logicalSize.height() * factor)),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(factor);
    const int dotsPerMeter = static_cast<int>(std::lround(FontSpec::logicalDpi() / 0.0254));
    canvas.setDotsPerMeterX(dotsPerMeter);
    canvas.setDotsPerMeterY(dotsPerMeter);
    canvas.fill(Qt::transparent);
    return canvas;
}

} // namespace corvelle::KitCanvas
