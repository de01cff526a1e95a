/*
 * Draws a grid of characters as filled squares, one square for each 'o', centred in a rectangle in
 * a single colour. `size()` and `paint()` both take the cell size from `cellSize`, so the frame
 * that is measured is the frame that is painted.
 */
#include "app/kit/PixelGlyph.h"

#include <algorithm>
#include <cmath>

namespace corvelle
{

double PixelGlyph::cellSize(double px)
{
    if (!std::isfinite(px))
        return 0.5;
    // Rounded to half points with a floor of 0.5: 1.3 → 2.6 → 3 → 1.5, and 0.1 → 0.5. A non-finite
    // value gives 0.5.
    return std::max(std::round(px * 2.0) / 2.0, 0.5);
}

QSizeF PixelGlyph::size() const
{
    if (grid.isEmpty())
        return {};
    const double cell = cellSize(px);
    // A first row of 5 characters and 3 rows at cell 1.5 give 7.5 × 4.5.
    return {cell * static_cast<double>(grid.first().size()), cell * static_cast<double>(grid.size())};
}

void PixelGlyph::paint(QPainter& painter, const QRectF& rect) const
{
    if (grid.isEmpty())
        return;
    const double cell = cellSize(px);
    const QSizeF frame = size();
    // Centring is done on the frame, not on the rectangle's size, so a frame larger than the
    // rectangle spills out evenly on both sides.
    const QPointF origin(rect.center().x() - frame.width() / 2, rect.center().y() - frame.height() / 2);
    const qsizetype width = grid.first().size();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (qsizetype row = 0; row < grid.size(); ++row) {
        const QString& line = grid[row];
        // A shorter row stops at its own end; a longer row is cut at the first row's width.
        for (qsizetype column = 0; column < std::min(line.size(), width); ++column) {
            if (line[column] == u'o') {
                painter.fillRect(QRectF(origin.x() + static_cast<double>(column) * cell,
                                        origin.y() + static_cast<double>(row) * cell,
                                        cell,
                                        cell),
                                 color);
            }
        }
    }
    painter.restore();
}

} // namespace corvelle
