#pragma once

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QSizeF>

#include <array>

namespace corvelle
{

/// A ring of eight cells in a 7 × 7 grid whose bright head runs clockwise once a second, with
/// a fading tail; dimmed and still when not active. What it draws is a function of its fields,
/// the reduce-motion setting, the display scale and the sprite time t (`SpriteClock`).
struct PixelRingSpinner
{
    QColor color;
    /// Requested cell size in points.
    double px = 2.0;
    bool active = true;

    /// Redraws come at most this often while it spins.
    static constexpr double kMinimumInterval = 0.125;
    static constexpr int kGrid = 7;

    /// The ring's cells as (column, row), clockwise from the top edge.
    static const std::array<QPoint, 8>& ringCells();
    /// `px` snapped to whole device pixels at `scale`, at least 1 pt.
    static double cellSize(double px, double scale);

    /// Whether redraws stop: not active, or the user asked for less motion.
    bool paused(bool reduceMotion) const;
    /// Milliseconds from `t` until the head next moves (just past the next step of
    /// `kMinimumInterval`), so redraws land on the steps instead of beating against them.
    static int msUntilNextStep(double t);
    /// The ring index of the head at `t`; 0 whenever it does not spin.
    int phase(double t, bool reduceMotion) const;
    /// The opacity of each ring cell, by ring index.
    std::array<double, 8> opacities(double t, bool reduceMotion) const;
    QSizeF size(double scale) const;
    void paint(QPainter& painter, const QPointF& topLeft, double t, bool reduceMotion, double scale) const;
};

} // namespace corvelle
