/*
 * Wraps a paint function and a paused test in a fixed-size widget that ignores the mouse and whose
 * timeline ticks call update(). Show and hide events switch the timeline on and off. Each paint
 * first re-reads the paused test, so the timeline stops or resumes as the sprite's stillness
 * changes, and then paints the frame for the timeline's sprite time. The ghost and spinner
 * factories build both functions from a sprite value captured by copy.
 */
#include "app/kit/SpriteView.h"

#include "app/kit/ReduceMotion.h"

#include <QPainter>

#include <cmath>

namespace corvelle
{

SpriteView::SpriteView(
    Scheduler& scheduler, double minimumInterval, QSizeF size, Paint paint, Paused paused, QWidget* parent)
    : QWidget(parent)
    , m_size(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())))
    , m_paint(std::move(paint))
    , m_paused(std::move(paused))
    , m_timeline(scheduler, minimumInterval, [this] { update(); })
{
    setFixedSize(m_size);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAccessibleName(QString());
    // A null paused function counts as never paused. Visibility stays false until showEvent, so no
    // task starts during construction.
    m_timeline.setPaused(m_paused && m_paused());
}

std::unique_ptr<SpriteView> SpriteView::ghost(Scheduler& scheduler, PixelGhost ghost, QWidget* parent)
{
    return std::make_unique<SpriteView>(
        scheduler,
        PixelGhost::kMinimumInterval,
        ghost.size(),
        [ghost](QPainter& painter, double t) { ghost.paint(painter, QPointF(0, 0), t, ReduceMotion::enabled()); },
        [ghost] { return !ghost.animates(ReduceMotion::enabled()); },
        parent);
}

std::unique_ptr<SpriteView> SpriteView::spinner(Scheduler& scheduler, PixelRingSpinner spinner, QWidget* parent)
{
    // Without a parent the spinner is sized and painted at scale 1.
    const double scale = parent ? parent->devicePixelRatioF() : 1.0;
    return std::make_unique<SpriteView>(
        scheduler,
        PixelRingSpinner::kMinimumInterval,
        spinner.size(scale),
        [spinner, scale](QPainter& painter, double t) {
            spinner.paint(painter, QPointF(0, 0), t, ReduceMotion::enabled(), scale);
        },
        [spinner] { return spinner.paused(ReduceMotion::enabled()); },
        parent);
}

QSize SpriteView::sizeHint() const
{
    return m_size;
}

const SpriteTimeline& SpriteView::timeline() const
{
    return m_timeline;
}

void SpriteView::paintEvent(QPaintEvent*)
{
    // The paused state is re-read on every repaint, so a sprite that has become still stops asking
    // for further redraws.
    m_timeline.setPaused(m_paused && m_paused());
    QPainter painter(this);
    if (m_paint)
        m_paint(painter, m_timeline.now());
}

void SpriteView::showEvent(QShowEvent*)
{
    m_timeline.setVisible(true);
}

void SpriteView::hideEvent(QHideEvent*)
{
    m_timeline.setVisible(false);
}

} // namespace corvelle
