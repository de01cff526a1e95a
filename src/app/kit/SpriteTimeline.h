#pragma once

#include "core/base/Scheduler.h"

#include <functional>

namespace corvelle
{

/// Drives the redraws of an animated sprite: asks for one every `minimumInterval` seconds, but
/// only while the sprite is on screen and not paused, so a still or hidden sprite costs nothing.
/// Time comes from the injected scheduler.
class SpriteTimeline
{
public:
    SpriteTimeline(Scheduler& scheduler, double minimumInterval, std::function<void()> redraw);
    ~SpriteTimeline();
    SpriteTimeline(const SpriteTimeline&) = delete;
    SpriteTimeline& operator=(const SpriteTimeline&) = delete;

    void setPaused(bool paused);
    void setVisible(bool visible);
    /// Whether redraws are being asked for.
    bool running() const;
    /// Sprite time now (`SpriteClock`), from the scheduler's clock.
    double now() const;

private:
    void update();

    Scheduler& m_scheduler;
    double m_interval;
    std::function<void()> m_redraw;
    bool m_paused = false;
    bool m_visible = false;
    TaskHandle m_task;
};

} // namespace corvelle
