#pragma once

#include "platform/PresenceEvents.h"

#include <functional>
#include <memory>
#include <optional>

namespace corvelle
{

class Scheduler;

/// Notices when the user leaves the machine (displays asleep or screen locked) and, when they
/// come back after more than a minute, reports when the absence began. Lives on the GUI thread.
class AwayTracker final
{
public:
    AwayTracker(Scheduler& clock, std::unique_ptr<PresenceEvents> events);
    ~AwayTracker();
    AwayTracker(const AwayTracker&) = delete;
    AwayTracker& operator=(const AwayTracker&) = delete;

    /// Called on a return after more than 60 s away, with the moment the absence began
    /// (seconds since 1970).
    std::function<void(double awaySince)> onReturn;

    /// Called when the screen is locked (true) or unlocked (false).
    std::function<void(bool locked)> onLockChange;

    /// Starts listening to the presence events; call once, after setting the handlers.
    void start();

    /// True from a screen lock to the next unlock.
    bool screenLocked() const
    {
        return m_locked;
    }

private:
    void onEvent(PresenceEvents::Event event);
    void markAway();
    void markBack();
    void setLocked(bool locked);

    Scheduler& m_clock;
    std::unique_ptr<PresenceEvents> m_events;
    std::optional<double> m_awaySince;
    bool m_locked = false;
};

} // namespace corvelle
