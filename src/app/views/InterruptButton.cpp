#include "app/views/InterruptButton.h"

#include "app/kit/CVColor.h"
#include "app/kit/Shapes.h"

#include <QPainter>

namespace corvelle
{

InterruptButton::InterruptButton(bool running, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_running(running)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Interrupt agent"));
    setToolTip(QStringLiteral("Interrupt (Esc)"));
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
    return {30, 30};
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
    if (!isEnabled())
        painter.setOpacity(0.4);
    const bool hot = m_hovering && isEnabled();
    const QColor c = colour(hot, m_running, CVInterfaceStyle::current());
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
