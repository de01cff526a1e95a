/*
 * A square button that paints one symbol over an optional filled circle, with its side fixed at
 * construction from the scaled side. The setters only store the new circle fill, symbol or symbol
 * size and ask for a repaint. The colour callback is read afresh on each paint and falls back to
 * white when it is empty.
 */
#include "app/views/SymbolButton.h"

#include "app/kit/CVFont.h"
#include "app/kit/SymbolIcon.h"

#include <QPainter>

#include <cmath>

namespace corvelle
{

SymbolButton::SymbolButton(QString symbol, double symbolSize, int side, Colour colour, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_symbol(std::move(symbol))
    , m_symbolSize(symbolSize)
    , m_side(static_cast<int>(std::ceil(CVFont::scaledSize(side))))
    , m_colour(std::move(colour))
{
    // The button and its symbol grow with the text scale, as the text beside them does.
    setFixedSize(m_side, m_side);
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::setCircleFill(QColor fill)
{
    m_circle = fill;
    update();
}

void SymbolButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void SymbolButton::setSymbolSize(double size)
{
    m_symbolSize = size;
    update();
}

QSize SymbolButton::sizeHint() const
{
    return {m_side, m_side};
}

void SymbolButton::paintBackground(QPainter& painter)
{
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * 0.4);
    // The fill starts transparent, so a circle is drawn only after setCircleFill with a colour
    // that has some alpha.
    if (m_circle.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_circle);
        // The ellipse fills the whole square, so it is a circle touching every edge.
        painter.drawEllipse(QRectF(rect()));
    }
}

void SymbolButton::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * 0.4);
    // The symbol size is scaled here at each paint, so a size given to setSymbolSize is in
    // unscaled points, like the constructor's.
    SymbolIcon::paint(
        painter, QRectF(rect()), m_symbol, CVFont::scaledSize(m_symbolSize), m_colour ? m_colour() : QColor(Qt::white));
}

} // namespace corvelle
