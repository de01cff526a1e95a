#include "app/panel/FileDragZone.h"

#include <cmath>

namespace corvelle::FileDragZone
{

bool opensTray(QPointF pointer, const QRect& screenFrame, bool carriesFiles)
{
    if (!carriesFiles)
        return false;
    // QRect's right() is one short of the edge; the centre is measured on the real width.
    const double top = screenFrame.y();
    const double centre = screenFrame.x() + screenFrame.width() / 2.0;
    return pointer.y() < top + kDepth && std::abs(pointer.x() - centre) < kHalfWidth;
}

} // namespace corvelle::FileDragZone
