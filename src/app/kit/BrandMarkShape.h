#pragma once

#include <QPainterPath>
#include <QRectF>

namespace corvelle
{

/// A mark drawn in the unit square, placed in a rectangle: (u, v) lands on
/// (left + u × width, top + v × height). The axes scale independently, so a non-square
/// rectangle stretches the mark; callers give it a square.
struct BrandMarkShape
{
    QPainterPath unit;

    QPainterPath path(const QRectF& rect) const;
};

} // namespace corvelle
