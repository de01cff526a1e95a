/*
 * A fixed-size widget whose height is the symbol's boxSide rounded up and whose width is that or
 * minWidth, whichever is larger. set() swaps the symbol and colour and repaints; the size stays as
 * it was built.
 */
#include "app/kit/SymbolMark.h"

#include "app/kit/SymbolIcon.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle
{

SymbolMark::SymbolMark(QString symbol, double size, QColor colour, QWidget* parent, int minWidth)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_size(size)
    , m_colour(std::move(colour))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // At size 12, boxSide is 14.4, so the widget is 15 high and max(minWidth, 15) wide.
    const int side = static_cast<int>(std::ceil(SymbolIcon::boxSide(m_size)));
    setFixedSize(std::max(minWidth, side), side);
}

void SymbolMark::set(const QString& symbol, const QColor& colour)
{
    m_symbol = symbol;
    m_colour = colour;
    // Only symbol and colour change here; m_size is fixed, so the box never needs resizing.
    update();
}

void SymbolMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    SymbolIcon::paint(painter, QRectF(rect()), m_symbol, m_size, m_colour);
}

} // namespace corvelle
