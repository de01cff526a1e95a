/*
 * A widget that paints a StatusGlyph for one session phase and keeps its working spinner turning.
 * Its size hint is the glyph's side for the current scaled size and device pixel ratio, rounded
 * up. A timer runs only while the widget is visible, the phase is working and reduced motion is
 * off. setPhase, showEvent and hideEvent all go through updateTimer, so the timer starts or stops
 * whenever one of those conditions changes.
 */
#include "app/views/StatusGlyphView.h"

#include "app/kit/CVFont.h"
#include "app/kit/PixelRingSpinner.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/kit/StatusGlyph.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace corvelle
{

StatusGlyphView::StatusGlyphView(SessionPhase phase, double size, QWidget* parent)
    : QWidget(parent)
    , m_phase(phase)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks and hovers pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Sets the accessible name and the timer state; a new widget is not yet visible, so no timer
    // starts until showEvent.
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
    const double side = StatusGlyph{m_phase, CVFont::scaledSize(m_size)}.side(devicePixelRatioF());
    // Rounded up so a fractional side never clips the glyph, e.g. 13.2 gives a 14 by 14 hint.
    const int edge = static_cast<int>(std::ceil(side));
    return {edge, edge};
}

void StatusGlyphView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    StatusGlyph{m_phase, CVFont::scaledSize(m_size)}.paint(
        painter, QRectF(rect()), SpriteClock::now(), ReduceMotion::enabled(), devicePixelRatioF());
}

void StatusGlyphView::timerEvent(QTimerEvent* event)
{
    // Timers other than the spinner's are ignored.
    if (event->timerId() != m_timer)
        return;
    // One shot per step, each aimed just past the next step of the head.
    killTimer(m_timer);
    m_timer = startTimer(PixelRingSpinner::msUntilNextStep(SpriteClock::now()), Qt::PreciseTimer);
    // Repaint at the new step; paintEvent reads the time from SpriteClock itself.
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
    // Zero in m_timer marks "no timer", so a second call never starts a duplicate.
    if (moving && m_timer == 0)
        m_timer = startTimer(PixelRingSpinner::msUntilNextStep(SpriteClock::now()), Qt::PreciseTimer);
    else if (!moving && m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

} // namespace corvelle
