#include "app/panel/FileDragZone.h"

#include <cmath>

namespace corvelle::FileDragZone
{

bool opensTray(QPointF pointer, const QRect& area, bool carriesFiles)
{
    if (!carriesFiles)
        return false;
    // QRect's right() is one short of the edge; the centre is measured on the real width.
    const double top = area.y();
    const double centre = area.x() + area.width() / 2.0;
    return pointer.y() < top + kDepth && std::abs(pointer.x() - centre) < kHalfWidth;
}

} // namespace corvelle::FileDragZone
