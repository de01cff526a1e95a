#include "app/kit/Shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle::Shapes
{
namespace
{

// How far along each edge a continuous corner of radius 1 reaches.
constexpr double kCornerReach = 1.52866483;

// One continuous corner, from the end of one edge to the start of the next, as three cubic
// curves with a short line between the first two. Points are given as (along, across) offsets
// in units of the radius from the corner, mapped by `at`.
template <typename Map> void addCorner(QPainterPath& path, Map at)
{
    path.cubicTo(at(1.08849323, 0.0), at(0.86840689, 0.02198911), at(0.66993427, 0.06549600));
    path.lineTo(at(0.63149399, 0.07491100));
    path.cubicTo(at(0.37282392, 0.16905899), at(0.16906013, 0.37282401), at(0.07491176, 0.63149399));
    path.cubicTo(at(0.02198800, 0.86840701), at(0.0, 1.08849299), at(0.0, kCornerReach));
}

QRectF insetBy(const QRectF& rect, double inset)
{
    return rect.adjusted(inset, inset, -inset, -inset);
}

double usableWidth(const QRectF& rect, double width)
{
    if (!std::isfinite(width) || width <= 0.0)
        return 0.0;
    return std::min(width, std::min(rect.width(), rect.height()) / 2.0);
}

// Strokes a line of `width` (held to what fits) around the outline `pathFor(inset, line)` makes
// of `rect` moved in by half the line: the pen is centred on the path, so the whole line stays
// inside `rect`.
template <typename PathFor>
void strokeInside(QPainter& painter, const QRectF& rect, double width, const QColor& colour, PathFor pathFor)
{
    const double line = usableWidth(rect.normalized(), width);
    if (line <= 0.0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, line));
    painter.drawPath(pathFor(insetBy(rect.normalized(), line / 2.0), line));
    painter.restore();
}

} // namespace

QPainterPath roundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const double limit = std::min(r.width(), r.height()) / 2.0 / kCornerReach;
    const double k = std::isfinite(radius) ? std::clamp(radius, 0.0, limit) : 0.0;
    if (k <= 0.0) {
        path.addRect(r);
        return path;
    }
    const double left = r.left();
    const double top = r.top();
    const double right = r.right();
    const double bottom = r.bottom();
    // Each corner maps (along, across) so that "along" runs back along the edge just drawn and
    // "across" runs into the rectangle towards the next edge.
    path.moveTo(left + kCornerReach * k, top);
    path.lineTo(right - kCornerReach * k, top);
    addCorner(path, [&](double along, double across) { return QPointF(right - along * k, top + across * k); });
    path.lineTo(right, bottom - kCornerReach * k);
    addCorner(path, [&](double along, double across) { return QPointF(right - across * k, bottom - along * k); });
    path.lineTo(left + kCornerReach * k, bottom);
    addCorner(path, [&](double along, double across) { return QPointF(left + along * k, bottom - across * k); });
    path.lineTo(left, top + kCornerReach * k);
    addCorner(path, [&](double along, double across) { return QPointF(left + across * k, top + along * k); });
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    const QRectF r = rect.normalized();
    if (r.isEmpty())
        return path;
    const double radius = std::min(r.width(), r.height()) / 2.0;
    path.addRoundedRect(r, radius, radius);
    return path;
}

void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(roundedRect(rect, radius), colour);
    painter.restore();
}

void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(capsule(rect), colour);
    painter.restore();
}

void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& colour)
{
    // Shrinking the radius by half the line keeps the line's outer edge on the original curve.
    strokeInside(painter, rect, width, colour, [radius](const QRectF& inset, double line) {
        return roundedRect(inset, radius - line / 2.0);
    });
}

void strokeCapsuleInside(QPainter& painter, const QRectF& rect, double width, const QColor& colour)
{
    strokeInside(painter, rect, width, colour, [](const QRectF& inset, double) { return capsule(inset); });
}

} // namespace corvelle::Shapes
