#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QStringList>

namespace corvelle
{

/// A small picture drawn from a character grid: one string per row, top to bottom, where "o"
/// is a filled cell and any other character an empty one. The first row sets the width; cells
/// of longer rows past it fall outside the frame and are not drawn.
struct PixelGlyph
{
    QStringList grid;
    QColor color;
    /// Requested cell size in points.
    double px = 1.0;

    /// `px` rounded to the nearest half point, never below 0.5.
    static double cellSize(double px);
    /// Cell × first-row length wide, cell × rows high; empty for an empty grid.
    QSizeF size() const;
    /// Draws the grid centred in `rect`.
    void paint(QPainter& painter, const QRectF& rect) const;
};

} // namespace corvelle
