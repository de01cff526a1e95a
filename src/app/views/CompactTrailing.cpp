/*
 * Draws the right compact view from a TrailingLook rebuilt on each refresh. A refresh snapshots
 * the store, updates the accessible name, gives only the undo kind a tooltip and pointing cursor,
 * schedules a repaint and rearms the ageing wake-up; painting then switches on the kind. A left
 * click on the undo symbol asks the store to undo its last decision.
 */
#include "app/views/CompactTrailing.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/SymbolIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace corvelle
{
CompactTrailing::CompactTrailing(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent)
    : CompactSide(store, panel, std::move(dropFiles), parent)
{
    // Only the style and text-scale settings change what is drawn here, so other keys are ignored.
    CVSettings::followAll(this, [this](const QString& key) {
        if (key == CVSettings::interfaceStyle.key || key == CVSettings::contentScale.key)
            refresh();
    });
    refresh();
}

void CompactTrailing::refresh()
{
    m_look = TrailingLook::of(CompactState::of(m_store));
    setAccessibleName(m_look.accessibleName);
    setToolTip(m_look.kind == TrailingLook::Kind::undo ? m_look.accessibleName : QString());
    setCursor(m_look.kind == TrailingLook::Kind::undo ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
    // Last, as the ageing wake-up is set from the store after each refresh.
    armAgeing();
}

QFont CompactTrailing::countFont(QFont::Weight weight)
{
    return FontSpec{CVFont::scaledSize(10.5), weight, FontDesign::standard}.toQFont();
}

void CompactTrailing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentRect();
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    switch (m_look.kind) {
    case TrailingLook::Kind::undo:
        SymbolIcon::paint(
            painter, box, QStringLiteral("arrow.uturn.backward.circle.fill"), CVFont::scaledSize(10), CVColor::amber());
        break;
    case TrailingLook::Kind::lock:
        SymbolIcon::paint(painter, box, QStringLiteral("lock.fill"), CVFont::scaledSize(8), CVColor::amber());
        break;
    case TrailingLook::Kind::waiting: {
        QFont font = countFont(QFont::Bold);
        font.setStyleHint(QFont::Monospace);
        const QString text = QString::number(m_look.count);
        const QFontMetricsF metrics(font);
        // The capsule is the text's advance plus 5 points each side, never wider than the content
        // square; a radius of half its height rounds both ends fully.
        const double w = std::min(metrics.horizontalAdvance(text) + 10.0, box.width());
        const double h = metrics.height() + 2;
        const QRectF capsule(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(CVColor::amber());
        painter.drawRoundedRect(capsule, h / 2, h / 2);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(capsule, Qt::AlignCenter, text);
        break;
    }
    case TrailingLook::Kind::active: {
        const QFont font = countFont(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(style.text());
        painter.drawText(box, Qt::AlignCenter, QString::number(m_look.count));
        break;
    }
    case TrailingLook::Kind::dot: {
        QColor colour = style.text();
        // A 4-point dot in the centre, in the style's text colour at 35 % opacity.
        colour.setAlphaF(0.35f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(box.center().x() - 2, box.center().y() - 2, 4, 4));
        break;
    }
    }
}

void CompactTrailing::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the view and the look must still be undo, so dragging off, or a
    // click after the undo went away, does nothing; anything else goes to the base class.
    if (event->button() == Qt::LeftButton && m_look.kind == TrailingLook::Kind::undo
        && rect().contains(event->position().toPoint())) {
        event->accept();
        m_store.undoLast();
        return;
    }
    CompactSide::mouseReleaseEvent(event);
}

} // namespace corvelle
