/*
 * Paints the widget's background as a rounded rectangle in its fill colour, with a border one unit
 * wide stroked inside its edge; each setter stores its colour and schedules a repaint.
 */
#include "app/views/RoundedBox.h"

#include "app/kit/Shapes.h"

#include <QPainter>

namespace corvelle
{

RoundedBox::RoundedBox(QColor fill, double radius, QColor border, QWidget* parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
    , m_border(std::move(border))
{
}

void RoundedBox::setFill(const QColor& fill)
{
    m_fill = fill;
    update();
}

void RoundedBox::setBorder(const QColor& border)
{
    m_border = border;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An invalid or fully transparent colour skips that part, so the default QColor() border draws
    // none.
    if (m_fill.isValid() && m_fill.alpha() > 0)
        Shapes::fillRoundedRect(painter, rect(), m_radius, m_fill);
    if (m_border.isValid() && m_border.alpha() > 0)
        Shapes::strokeRoundedRectInside(painter, rect(), m_radius, 1.0, m_border);
}

} // namespace corvelle
