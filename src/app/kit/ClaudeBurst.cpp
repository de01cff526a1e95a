/*
 * Draws the twelve-ray mark in a rectangle. rays() turns the fixed length table into segments
 * around the centre, scaled by half the shorter side, so a wide rectangle still gets a round mark.
 * paint() strokes them with round caps at a width proportional to that same radius.
 */
#include "app/kit/ClaudeBurst.h"

#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvelle::ClaudeBurst
{
namespace
{

// Rays start at 16 % of the radius, leaving an empty hub; the stroke is 26 % of the radius.
constexpr double kInner = 0.16;
constexpr double kWidth = 0.26;

double radius(const QRectF& rect)
{
    return std::min(rect.width(), rect.height()) / 2;
}

} // namespace

const std::array<double, 12>& lengths()
{
    static const std::array<double, 12> values{1.0, 0.74, 0.92, 0.70, 1.0, 0.78, 0.94, 0.72, 0.98, 0.76, 0.90, 0.72};
    return values;
}

std::array<QLineF, 12> rays(const QRectF& rect)
{
    std::array<QLineF, 12> result;
    const QPointF centre = rect.center();
    const double r = radius(rect);
    for (int i = 0; i < 12; ++i) {
        // Ray 0 points up; with y downwards, growing angles run clockwise.
        const double angle = i / 12.0 * 2 * std::numbers::pi - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        result[i] = QLineF(centre + direction * r * kInner, centre + direction * r * lengths()[i]);
    }
    return result;
}

double lineWidth(const QRectF& rect)
{
    return radius(rect) * kWidth;
}

void paint(QPainter& painter, const QRectF& rect, const QColor& color)
{
    // Saving and restoring leaves the caller's pen and antialiasing hint as they were once the
    // mark is drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, lineWidth(rect), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    for (const QLineF& ray : rays(rect))
        painter.drawLine(ray);
    painter.restore();
}

} // namespace corvelle::ClaudeBurst
