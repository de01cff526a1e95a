#pragma once

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QRectF>

#include <array>

namespace corvelle
{

/// Claude's mark drawn in code: twelve rays of uneven length around the centre, the first
/// pointing straight up and the rest following clockwise. Fills the rectangle it is given.
namespace ClaudeBurst
{

/// The rays' lengths as fractions of the radius, in ray order.
const std::array<double, 12>& lengths();
/// The twelve rays for `rect`, from near the centre outwards.
std::array<QLineF, 12> rays(const QRectF& rect);
/// The stroke width for `rect`.
double lineWidth(const QRectF& rect);
void paint(QPainter& painter, const QRectF& rect, const QColor& color);

} // namespace ClaudeBurst
} // namespace corvelle
