#include "app/services/AwayTracker.h"

#include "core/base/Scheduler.h"

namespace corvelle
{

namespace
{

// A glance away (a short lock, a display blanking for a moment) is not worth a digest.
constexpr double kShortestReportedAbsence = 60.0;

} // namespace

AwayTracker::AwayTracker(Scheduler& clock, std::unique_ptr<PresenceEvents> events)
    : m_clock(clock)
    , m_events(std::move(events))
{
}

AwayTracker::~AwayTracker() = default;

void AwayTracker::start()
{
    // The events source is owned here, so its handler never outlives the tracker.
    m_events->start([this](PresenceEvents::Event event) { onEvent(event); });
}

void AwayTracker::onEvent(PresenceEvents::Event event)
{
    switch (event) {
    case PresenceEvents::Event::screenLocked:
        setLocked(true);
        markAway();
        break;
    case PresenceEvents::Event::screensSlept:
        markAway();
        break;
    case PresenceEvents::Event::screenUnlocked:
        setLocked(false);
        markBack();
        break;
    case PresenceEvents::Event::screensWoke:
        markBack();
        break;
    }
}

void AwayTracker::setLocked(bool locked)
{
    // Sources may repeat themselves; only a change is reported.
    if (m_locked == locked)
        return;
    m_locked = locked;
    if (onLockChange)
        onLockChange(locked);
}

void AwayTracker::markAway()
{
    // Sleep and lock may both arrive for one absence; the first one dates it.
    if (!m_awaySince)
        m_awaySince = m_clock.now();
}

void AwayTracker::markBack()
{
    if (!m_awaySince)
        return;
    const double since = *m_awaySince;
    m_awaySince.reset();
    if (m_clock.now() - since > kShortestReportedAbsence && onReturn)
        onReturn(since);
}

} // namespace corvelle
