/*
 * Shows the agent's sprite in a fixed square widget and paints it from the top-left corner with
 * antialiasing.
 */
#include "app/kit/AgentIcon.h"

#include "app/kit/AgentName.h"

#include <QPainter>

#include <cmath>

namespace corvelle
{

AgentIcon::AgentIcon(const QString& source, double size, QWidget* parent)
    : QWidget(parent)
    , m_sprite{source, size}
{
    // The side is rounded up so a fractional sprite is never clipped; for example, 20.5 gives a 21
    // × 21 widget.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(agentName(source));
    setAttribute(Qt::WA_TranslucentBackground);
}

void AgentIcon::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_sprite.paint(painter, QPointF(0, 0));
}

} // namespace corvelle
