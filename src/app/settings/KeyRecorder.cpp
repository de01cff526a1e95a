/*
 * Makes a key button that shows a `KeyCap`, emits `clicked` on a left click released inside it,
 * and records keys while active. Its owner drives recording through `setActive`. Outside recording
 * the widget never takes focus. While recording, `event` claims shortcut overrides and forwards
 * each key press to `onKey` before Qt's own handling can use it.
 */
#include "app/settings/KeyRecorder.h"

#include "app/prefs/KeyEventAdapter.h"
#include "app/settings/KeyCap.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>

namespace corvelle
{

KeyRecorder::KeyRecorder(QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    m_cap = new KeyCap(QString(), false, this);
    line->addWidget(m_cap);
    setCursor(Qt::PointingHandCursor);
    // Only a click starts recording; Tab never lands here by accident.
    setFocusPolicy(Qt::NoFocus);
}

void KeyRecorder::setActive(bool active)
{
    // Focus is allowed only while recording; on stop, focus is given up first, then forbidden
    // again.
    m_active = active;
    if (active) {
        setFocusPolicy(Qt::ClickFocus);
        if (!hasFocus())
            setFocus(Qt::OtherFocusReason);
    } else {
        if (hasFocus())
            clearFocus();
        setFocusPolicy(Qt::NoFocus);
    }
}

bool KeyRecorder::event(QEvent* event)
{
    if (m_active) {
        // Accepting `ShortcutOverride` makes Qt deliver the combination as a key press to this
        // widget instead of firing a window shortcut.
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim every combination before the window's shortcuts see it.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Before QWidget::event, which would spend Tab on moving the focus.
            const auto press = KeyEventAdapter::fromQt(*static_cast<QKeyEvent*>(event));
            if (press && onKey)
                onKey(*press);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void KeyRecorder::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press makes the matching release come to this widget.
    event->accept();
}

void KeyRecorder::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the widget counts, so pressing and then dragging out
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    event->accept();
}

} // namespace corvelle
