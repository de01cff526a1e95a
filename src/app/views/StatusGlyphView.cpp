#include "app/views/StatusGlyphView.h"

#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/kit/StatusGlyph.h"

#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{

// The spinner's frames change every tenth of a second at most.
constexpr int kFrameMs = 100;

} // namespace

StatusGlyphView::StatusGlyphView(SessionPhase phase, double size, QWidget* parent)
    : QWidget(parent)
    , m_phase(phase)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setPhase(phase);
}

void StatusGlyphView::setPhase(SessionPhase phase)
{
    m_phase = phase;
    setAccessibleName(StatusGlyph::content(phase, CVInterfaceStyle::current()).label);
    updateGeometry();
    updateTimer();
    update();
}

QSize StatusGlyphView::sizeHint() const
{
    const double side = StatusGlyph{m_phase, m_size}.side(devicePixelRatioF());
    const int edge = static_cast<int>(std::ceil(side));
    return {edge, edge};
}

void StatusGlyphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    StatusGlyph{m_phase, m_size}.paint(
        painter, QRectF(rect()), SpriteClock::now(), ReduceMotion::enabled(), devicePixelRatioF());
}

void StatusGlyphView::timerEvent(QTimerEvent*)
{
    update();
}

void StatusGlyphView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void StatusGlyphView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void StatusGlyphView::updateTimer()
{
    const bool moving = isVisible() && m_phase == SessionPhase::working && !ReduceMotion::enabled();
    if (moving && m_timer == 0)
        m_timer = startTimer(kFrameMs);
    else if (!moving && m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace corvelle
