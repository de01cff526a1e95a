/*
 * Draws eight cells around the edge of a 7 × 7 grid, each with an opacity set by where the head
 * stands at time t. `phase` turns t into a head index at eight steps a second. `opacities` fades
 * each cell by its distance from the head in ring order. `paint` multiplies the colour's alpha by
 * that fade. `msUntilNextStep` lets a caller time its redraws to those steps.
 */
#include "app/kit/PixelRingSpinner.h"

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

// Opacity of every cell while the spinner is not active, whatever the phase.
constexpr double kDimmed = 0.25;
// Cell i gets 1 − 0.13 × ((i − head) mod 8), floored at 0.18. Distances 0 through 6 give 1.0 down
// to 0.22, and distance 7 would give 0.09, so it gets 0.18.
constexpr double kStep = 0.13;
constexpr double kFloor = 0.18;

} // namespace

const std::array<QPoint, 8>& PixelRingSpinner::ringCells()
{
    static const std::array<QPoint, 8> cells{
        QPoint(2, 0), QPoint(4, 0), QPoint(6, 2), QPoint(6, 4), QPoint(4, 6), QPoint(2, 6), QPoint(0, 4), QPoint(0, 2)};
    return cells;
}

double PixelRingSpinner::cellSize(double px, double scale)
{
    // A non-positive or non-finite scale counts as 1.
    const double factor = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (!std::isfinite(px))
        return 1.0;
    // Snapped to device pixels at the given scale, at least 1: 2.3 at scale 2 gives 4.6 → 5 → 2.5,
    // and at scale 1 it gives 2.
    return std::max(std::round(px * factor) / factor, 1.0);
}

bool PixelRingSpinner::paused(bool reduceMotion) const
{
    return !active || reduceMotion;
}

int PixelRingSpinner::msUntilNextStep(double t)
{
    if (!std::isfinite(t))
        return static_cast<int>(kMinimumInterval * 1000);
    // At t = 0.3 the next step is at 0.375, so the result is 75 + 1 = 76 ms. At exactly t = 0.25
    // the next step is at 0.375, giving 126 ms.
    const double next = (std::floor(t / kMinimumInterval) + 1) * kMinimumInterval;
    // One millisecond late rather than early: a timer that fires a hair before the step would
    // draw the old head once more and then skip a step.
    return std::max(1, static_cast<int>(std::ceil((next - t) * 1000.0)) + 1);
}

int PixelRingSpinner::phase(double t, bool reduceMotion) const
{
    if (paused(reduceMotion) || !std::isfinite(t))
        return 0;
    // Eight steps per second, each 0.125 s long. The double modulo keeps the head in 0..7 when t
    // is negative.
    const auto step = static_cast<long long>(std::floor(t * 8.0));
    return static_cast<int>(((step % 8) + 8) % 8);
}

std::array<double, 8> PixelRingSpinner::opacities(double t, bool reduceMotion) const
{
    std::array<double, 8> result{};
    const int head = phase(t, reduceMotion);
    for (int i = 0; i < 8; ++i) {
        if (!active) {
            result[i] = kDimmed;
            continue;
        }
        // With the head at 2, cell 0 has distance (−2 % 8 + 8) % 8 = 6.
        const int distance = ((i - head) % 8 + 8) % 8;
        result[i] = std::max(1.0 - kStep * distance, kFloor);
    }
    return result;
}

QSizeF PixelRingSpinner::size(double scale) const
{
    const double cell = cellSize(px, scale);
    return {cell * kGrid, cell * kGrid};
}

void PixelRingSpinner::paint(QPainter& painter, const QPointF& topLeft, double t, bool reduceMotion, double scale) const
{
    const double cell = cellSize(px, scale);
    const auto alphas = opacities(t, reduceMotion);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < 8; ++i) {
        QColor fill = color;
        // Scales the colour's own alpha, so a translucent colour stays proportionally translucent.
        fill.setAlphaF(static_cast<float>(color.alphaF() * alphas[i]));
        const QPoint cellAt = ringCells()[i];
        painter.fillRect(QRectF(topLeft.x() + cellAt.x() * cell, topLeft.y() + cellAt.y() * cell, cell, cell), fill);
    }
    painter.restore();
}

} // namespace corvelle
