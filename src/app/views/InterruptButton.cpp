/*
 * Draws a round stop button, a ring with a rounded square inside, laid out on a 30-unit grid and
 * scaled to a side that follows the text scale. Its colour comes from `colour`, which reads the
 * hover flag kept by the enter and leave events and the running flag set by `setRunning`; each of
 * these calls `update` so the next paint uses the new state. A click runs the action given to the
 * constructor.
 */
#include "app/views/InterruptButton.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/Shapes.h"

#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{

// The side the ring and square are drawn for; the button grows from it with the text scale.
constexpr double kSide = 30;

} // namespace

InterruptButton::InterruptButton(bool running, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_running(running)
    , m_side(static_cast<int>(std::ceil(CVFont::scaledSize(kSide))))
{
    // It grows with the text scale, as the session's text and the buttons beside it do.
    setFixedSize(m_side, m_side);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Interrupt agent"));
    setToolTip(QStringLiteral("Interrupt (Esc)"));
    // The action is moved into the connection, so the button keeps it for its whole life; an empty
    // function is skipped, so a click then does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void InterruptButton::setRunning(bool running)
{
    m_running = running;
    update();
}

QColor InterruptButton::colour(bool hovering, bool running, const CVInterfaceStyle& style)
{
    if (hovering)
        return CVColor::stop();
    return CVColor::scaledAlpha(style.text(), running ? 0.6 : 0.3);
}

QSize InterruptButton::sizeHint() const
{
    return {m_side, m_side};
}

void InterruptButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void InterruptButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void InterruptButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Dimming the whole painter covers the hover fill, ring and square with one opacity.
    if (!isEnabled())
        painter.setOpacity(0.4);
    // A disabled button never turns red, even under the pointer.
    const bool hot = m_hovering && isEnabled();
    const QColor c = colour(hot, m_running, CVInterfaceStyle::current());
    // The coordinates below are on the 30-unit grid. With a scaled side of 36 the factor is 1.2,
    // so the ring's 4 to 26 span is drawn from 4.8 to 31.2.
    painter.scale(m_side / kSide, m_side / kSide);
    // The ring and the 8-unit square both centre on 15, the middle of the grid.
    const QRectF ring(4, 4, 22, 22);
    if (hot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(CVColor::scaledAlpha(CVColor::stop(), 0.14));
        painter.drawEllipse(ring);
    }
    Shapes::strokeCapsuleInside(painter, ring, 1.5, c);
    Shapes::fillRoundedRect(painter, QRectF(11, 11, 8, 8), 2, c);
}

} // namespace corvelle
