/*
 * Paints a fixed-size preview by calling its stored function with an antialiased painter and the
 * widget's size; with no function set, it paints nothing.
 */
#include "app/kit/PaintedPreview.h"

#include "app/kit/LayoutIntent.h"

#include <QPainter>

namespace corvelle
{

PaintedPreview::PaintedPreview(QSize size, Paint paint, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_paint(std::move(paint))
{
    // Minimum and maximum size both become `size`, so no layout stretches or shrinks it.
    setFixedSize(size);
    // Its sheets show the sizes they name, whatever the text scale.
    LayoutIntent::mark(this, LayoutIntent::kFixedSize);
}

QSize PaintedPreview::sizeHint() const
{
    return m_size;
}

void PaintedPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    if (m_paint)
        m_paint(painter, size());
}

} // namespace corvelle
