/*
 * Keeps a repeating scheduler task that calls the redraw function, but only while the sprite is
 * visible and not paused. setPaused and setVisible each store their flag and call update().
 * update() starts the task when redraws are wanted and none is running, and cancels it when they
 * stop being wanted.
 */
#include "app/kit/SpriteTimeline.h"

#include "app/kit/SpriteClock.h"

namespace corvelle
{

SpriteTimeline::SpriteTimeline(Scheduler& scheduler, double minimumInterval, std::function<void()> redraw)
    : m_scheduler(scheduler)
    , m_interval(minimumInterval)
    , m_redraw(std::move(redraw))
{
}

SpriteTimeline::~SpriteTimeline()
{
    // The repeating task refers to this object; it must not outlive it.
    m_task.cancel();
}

void SpriteTimeline::setPaused(bool paused)
{
    m_paused = paused;
    update();
}

void SpriteTimeline::setVisible(bool visible)
{
    m_visible = visible;
    update();
}

bool SpriteTimeline::running() const
{
    return m_task.valid();
}

double SpriteTimeline::now() const
{
    return SpriteClock::fromUnix(m_scheduler.now());
}

void SpriteTimeline::update()
{
    // Comparing with running() makes a call that leaves the flags unchanged do nothing, so a
    // second setVisible(true) does not start a second task.
    const bool wanted = m_visible && !m_paused;
    if (wanted == running())
        return;
    if (!wanted) {
        m_task.cancel();
        return;
    }
    // The callback captures this, which is why the destructor cancels the task. An empty redraw
    // function is skipped rather than called.
    m_task = m_scheduler.every(m_interval, [this] {
        if (m_redraw)
            m_redraw();
    });
}

} // namespace corvelle
