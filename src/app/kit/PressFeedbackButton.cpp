/*
 * Paints a button in two passes. The subclass's background is drawn inside save/restore at the
 * painter's opacity, then the content is drawn at that opacity multiplied by the press opacity for
 * `isDown()`.
 */
#include "app/kit/PressFeedbackButton.h"

#include "app/kit/ControlLook.h"

#include <QPainter>

namespace corvelle
{

PressFeedbackButton::PressFeedbackButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PressFeedbackButton::runOnClick(std::function<void()> action)
{
    // The lambda owns the action, and an empty function does nothing. Each call adds another
    // connection, so two calls run two actions per click.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void PressFeedbackButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Save and restore keep any painter changes made in paintBackground from reaching
    // paintContent.
    painter.save();
    paintBackground(painter);
    painter.restore();
    // Multiplies rather than sets, so any opacity already on the painter is kept.
    painter.setOpacity(painter.opacity() * ControlLook::pressOpacity(isDown()));
    paintContent(painter);
}

void PressFeedbackButton::paintBackground(QPainter&) {}

} // namespace corvelle
