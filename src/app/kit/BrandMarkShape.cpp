/*
 * Places a unit-square outline in `rect` with a scale-and-translate transform and sets it to fill
 * by the winding rule.
 */
#include "app/kit/BrandMarkShape.h"

#include <QTransform>

namespace corvelle
{

QPainterPath BrandMarkShape::path(const QRectF& rect) const
{
    const QTransform place(rect.width(), 0, 0, rect.height(), rect.left(), rect.top());
    QPainterPath placed = place.map(unit);
    placed.setFillRule(Qt::WindingFill);
    return placed;
}

} // namespace corvelle
