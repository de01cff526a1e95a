/*
 * Draws a style's small emblem and derives its colour and opacity from three inputs: the style,
 * whether agents are active, and whether something is waiting. `colour`, `studioSymbol` and
 * `inkOpacity` are small helpers that `paint` calls. `paint` centres a square of `size` inside the
 * given rect and then draws one shape per style: a `PixelGhost` sprite, three capsules, a gradient
 * orb, or a symbol.
 */
#include "app/kit/InterfaceStyleMark.h"

#include "app/kit/CVColor.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"

#include <QPainter>
#include <QRadialGradient>

namespace corvelle
{

namespace
{

} // namespace

QColor InterfaceStyleMark::colour() const
{
    // Waiting takes precedence over the style: every style's mark turns amber while something
    // waits.
    return waiting ? CVColor::amber() : style.accent();
}

QString InterfaceStyleMark::studioSymbol() const
{
    return waiting ? QStringLiteral("square.stack.3d.up.fill") : QStringLiteral("square.grid.2x2.fill");
}

double InterfaceStyleMark::inkOpacity() const
{
    // Only focus and studio dim when inactive; classic and aurora return 1.0, and their drawing
    // below does not use this value.
    switch (style.value()) {
    case CVInterfaceStyle::Case::focus:
        return active ? 0.9 : 0.35;
    case CVInterfaceStyle::Case::studio:
        return active ? 1.0 : 0.4;
    case CVInterfaceStyle::Case::classic:
    case CVInterfaceStyle::Case::aurora:
        break;
    }
    return 1.0;
}

void InterfaceStyleMark::paint(QPainter& painter, const QRectF& rect, double t, bool reduceMotion) const
{
    // The mark is always a square `size` on each side, centred in `rect`, however wide or tall
    // `rect` is.
    const QRectF frame(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
    const QColor c = colour();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (style.value()) {
    case CVInterfaceStyle::Case::classic: {
        PixelGhost ghost;
        ghost.mood =
            waiting ? PixelGhost::Mood::waiting : (active ? PixelGhost::Mood::working : PixelGhost::Mood::idle);
        // The sprite scales with the mark: at the default size of 18, each sprite pixel is 1.5
        // points.
        ghost.px = size / 12;
        const QSizeF ghostSize = ghost.size();
        ghost.paint(painter,
                    QPointF(frame.center().x() - ghostSize.width() / 2, frame.center().y() - ghostSize.height() / 2),
                    t,
                    reduceMotion);
        break;
    }
    case CVInterfaceStyle::Case::focus: {
        const QColor ink = CVColor::scaledAlpha(c, inkOpacity());
        const double barWidth = 3;
        const double gap = 3;
        // The bars and gaps add up to 3 × 3 + 2 × 3 = 15 points, so `left` is 7.5 to the left of
        // centre. At size 18 the bars are 7.2, 12.6 and 7.2 tall.
        const double left = frame.center().x() - (barWidth * 3 + gap * 2) / 2;
        const double heights[] = {0.4, 0.7, 0.4};
        for (int i = 0; i < 3; ++i) {
            const double h = heights[i] * size;
            Shapes::fillCapsule(
                painter, QRectF(left + i * (barWidth + gap), frame.center().y() - h / 2, barWidth, h), ink);
        }
        break;
    }
    case CVInterfaceStyle::Case::aurora: {
        const double diameter = 0.8 * size;
        const QRectF orb(frame.center().x() - diameter / 2, frame.center().y() - diameter / 2, diameter, diameter);
        if (active) {
            // A soft glow behind the orb.
            QRadialGradient glow(orb.center(), diameter / 2 + 6);
            // The glow's radius is the orb's plus 6. At size 18 the orb radius is 7.2 and the glow
            // radius 13.2, so the fade starts at 0.6 × 13.2 ≈ 7.9, just outside the orb, and only
            // a ring shows around it.
            glow.setColorAt(0.6, CVColor::scaledAlpha(c, 0.28));
            glow.setColorAt(1.0, CVColor::scaledAlpha(c, 0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(glow);
            painter.drawEllipse(orb.adjusted(-6, -6, 6, 6));
        }
        // The gradient centre sits up and to the left within the orb, so the white highlight reads
        // as light falling on the upper left. It shades through the accent to a 30% accent at the
        // rim.
        QRadialGradient fill(QPointF(orb.left() + 0.32 * diameter, orb.top() + 0.25 * diameter), 0.8 * size);
        fill.setColorAt(0.0, Qt::white);
        fill.setColorAt(0.5, c);
        fill.setColorAt(1.0, CVColor::scaledAlpha(c, 0.3));
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(orb);
        Shapes::strokeCapsuleInside(painter, orb, 0.5, QColor(255, 255, 255, 51));
        break;
    }
    case CVInterfaceStyle::Case::studio:
        // The studio mark swaps to a stacked symbol while waiting, and its opacity follows
        // `inkOpacity`.
        SymbolIcon::paint(painter, frame, studioSymbol(), 0.65 * size, CVColor::scaledAlpha(c, inkOpacity()));
        break;
    }
    painter.restore();
}

} // namespace corvelle
