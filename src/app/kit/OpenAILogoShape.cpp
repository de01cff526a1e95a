#include "app/kit/OpenAILogoShape.h"

#include <QTransform>

#include <cmath>
#include <numbers>

namespace corvelle
{
namespace
{

constexpr double kCentreX = 0.5;
constexpr double kCentreY = 0.4955;
// Lobe tips sit on the radius 0.49; the valleys between lobes lie further in.
constexpr double kValleyRadius = 0.36;
constexpr double kControlRadius = 0.57;
constexpr double kControlSpread = 16.0;
constexpr double kHexagonRadius = 0.13;
constexpr double kSlitInner = 0.2;
constexpr double kSlitOuter = 0.38;
constexpr double kSlitWidth = 0.07;

QPointF polar(double radius, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    return {kCentreX + radius * std::cos(radians), kCentreY + radius * std::sin(radians)};
}

// With y growing downwards, growing angles run clockwise on screen: holes are built that way and
// the outline the other way, so the winding rule leaves the holes empty.
void addSlit(QPainterPath& path, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    const QPointF along(std::cos(radians), std::sin(radians));
    const QPointF across(-std::sin(radians), std::cos(radians));
    const QPointF centre(kCentreX, kCentreY);
    const QPointF half = across * (kSlitWidth / 2);
    path.moveTo(centre + along * kSlitInner - half);
    path.lineTo(centre + along * kSlitOuter - half);
    path.lineTo(centre + along * kSlitOuter + half);
    path.lineTo(centre + along * kSlitInner + half);
    path.closeSubpath();
}

void addHexagon(QPainterPath& path)
{
    path.moveTo(polar(kHexagonRadius, 30));
    for (int i = 1; i < 6; ++i)
        path.lineTo(polar(kHexagonRadius, 30 + 60 * i));
    path.closeSubpath();
}

void addOutline(QPainterPath& path)
{
    // From the valley below the right-hand lobe, lobe by lobe towards smaller angles.
    path.moveTo(polar(kValleyRadius, 30));
    for (int i = 0; i < 6; ++i) {
        const double tip = -60.0 * i;
        path.cubicTo(polar(kControlRadius, tip + kControlSpread),
                     polar(kControlRadius, tip - kControlSpread),
                     polar(kValleyRadius, tip - 30));
    }
    path.closeSubpath();
}

} // namespace

QPainterPath OpenAILogoShape::path(const QRectF& rect) const
{
    QPainterPath unit;
    unit.setFillRule(Qt::WindingFill);
    for (int i = 0; i < 3; ++i)
        addSlit(unit, 60.0 * i);
    addHexagon(unit);
    for (int i = 3; i < 6; ++i)
        addSlit(unit, 60.0 * i);
    addOutline(unit);
    const QTransform place(rect.width(), 0, 0, rect.height(), rect.left(), rect.top());
    QPainterPath placed = place.map(unit);
    placed.setFillRule(Qt::WindingFill);
    return placed;
}

} // namespace corvelle
