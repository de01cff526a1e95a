#include "app/kit/FlipWindow.h"

#include <QExposeEvent>
#include <QPainter>

#include <algorithm>

namespace corvelle
{

FlipWindow::FlipWindow(QWindow* parent)
    : QWindow(parent)
    , m_store(this)
{
    setSurfaceType(QSurface::RasterSurface);
    // The same pixel format as the window it sits in (an alpha channel for a translucent one),
    // so the pictures' pixels reach the screen as the parent's own would.
    setFormat(parent->format());
    setFlags(Qt::Widget | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
}

void FlipWindow::setFrames(const QRect& geometry, int count, const Painter& paint, int frame)
{
    m_frameSize = geometry.size();
    m_count = std::max(count, 0);
    m_frame = std::clamp(frame, 0, std::max(m_count - 1, 0));
    setGeometry(geometry);
    // Created now, so its scale is the screen's before anything is drawn.
    create();
    const QRect all(0, 0, m_frameSize.width() * m_count, m_frameSize.height());
    if (all.isEmpty())
        return;
    const double ratio = devicePixelRatio();
    m_frames = QImage(all.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    m_frames.setDevicePixelRatio(ratio);
    m_frames.fill(Qt::transparent);
    {
        QPainter painter(&m_frames);
        for (int i = 0; i < m_count; ++i) {
            painter.save();
            painter.translate(i * m_frameSize.width(), 0);
            painter.setClipRect(QRect(QPoint(0, 0), m_frameSize));
            paint(painter, i);
            painter.restore();
        }
    }
    m_store.resize(all.size());
    m_store.beginPaint(all);
    {
        QPainter painter(m_store.paintDevice());
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), m_frames);
    }
    m_store.endPaint();
    if (isExposed())
        flushFrame();
}

void FlipWindow::showFrame(int frame)
{
    if (frame < 0 || frame >= m_count || frame == m_frame)
        return;
    m_frame = frame;
    if (isExposed())
        flushFrame();
}

void FlipWindow::exposeEvent(QExposeEvent*)
{
    if (isExposed())
        flushFrame();
}

void FlipWindow::flushFrame()
{
    if (m_count == 0 || m_frameSize.isEmpty())
        return;
    m_store.flush(QRect(QPoint(0, 0), m_frameSize), this, QPoint(m_frame * m_frameSize.width(), 0));
}

} // namespace corvelle
