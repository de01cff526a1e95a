#pragma once

#include "app/kit/CVInterfaceStyle.h"

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvelle
{

/// A style's small square emblem, telling at a glance whether agents work and whether something
/// waits for the user: the ghost (classic), three bars (focus), a glowing orb (aurora) or a
/// stack symbol (studio).
struct InterfaceStyleMark
{
    CVInterfaceStyle style;
    /// The edge of the square the mark fills.
    double size = 18;
    bool waiting = false;
    bool active = false;

    /// Amber while something waits, else the style's accent.
    QColor colour() const;
    /// The studio symbol's name.
    QString studioSymbol() const;
    /// How strongly the focus bars and the studio symbol are drawn.
    double inkOpacity() const;

    /// Draws the mark centred in `rect` at sprite time `t`.
    void paint(QPainter& painter, const QRectF& rect, double t, bool reduceMotion) const;
};

} // namespace corvelle
