/*
 * Checks that the tracker reports the start of an absence through onReturn only when the absence
 * lasted more than a minute, and dates it from the absence's first signal. The fixture hands a
 * manual presence event source to the tracker, keeps a raw pointer to keep sending through it, and
 * records every reported start time. `at` moves the manual clock and then sends, so each event
 * happens at the clock reading just after the advance. Later tests cover sleep and wake, returns
 * with no absence before them, and a tracker that is not started or has no callback.
 */
#include "app/services/AwayTracker.h"

#include "core/base/Scheduler.h"
#include "platform/PresenceEvents.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvelle;
using Event = PresenceEvents::Event;

namespace
{

class AwayTrackerTest : public ::testing::Test
{
protected:
    AwayTrackerTest()
    {
        auto events = std::make_unique<ManualPresenceEvents>();
        // The pointer is taken before the move below gives ownership to the tracker, so the source
        // lives exactly as long as m_tracker.
        m_events = events.get();
        m_tracker = std::make_unique<AwayTracker>(m_clock, std::move(events));
        // The callback is set before start so that no report from the first event can be missed.
        m_tracker->onReturn = [this](double since) { m_reports.push_back(since); };
        m_tracker->start();
    }

    // Sends `event` `secondsLater` after the previous step.
    void at(double secondsLater, Event event)
    {
        m_clock.advance(secondsLater);
        m_events->send(event);
    }

    ManualScheduler m_clock;
    ManualPresenceEvents* m_events = nullptr;
    std::unique_ptr<AwayTracker> m_tracker;
    std::vector<double> m_reports;
};

} // namespace

TEST_F(AwayTrackerTest, ReportsOnlyAbsencesLongerThanAMinute)
{
    struct Case
    {
        const char* name;
        double away;
        bool reported;
    };
    // The boundary lies between 60 and 60.5: an absence of exactly 60 seconds is not reported, and
    // anything strictly longer is.
    const Case cases[] = {
        {"a moment", 0, false},
        {"half a minute", 30, false},
        {"exactly a minute", 60, false},
        {"just over a minute", 60.5, true},
        {"61 s", 61, true},
        {"an hour", 3600, true},
    };
    // One tracker serves every case, so each case relies on the previous case's return having
    // already closed its absence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_reports.clear();
        at(10, Event::screenLocked);
        // The report must carry the lock time, not the unlock time. For "61 s", the callback gets
        // lockedAt, while the unlock happens at lockedAt + 61.
        const double lockedAt = m_clock.now();
        at(c.away, Event::screenUnlocked);
        if (c.reported)
            EXPECT_EQ(m_reports, std::vector<double>{lockedAt});
        else
            EXPECT_TRUE(m_reports.empty());
        // The return ends the absence: a second unlock reports nothing.
        at(120, Event::screenUnlocked);
        // Only the count is compared here, because the earlier check already fixed the report's
        // value.
        EXPECT_EQ(m_reports.size(), c.reported ? 1U : 0U);
    }
}

// Sleep at t, lock at t + 5, wake at t + 305: the report is t. The sleep was the first signal, and
// the later lock does not move the absence's start.
TEST_F(AwayTrackerTest, SleepLockWakeUnlockReportsOnceFromTheSleep)
{
    at(0, Event::screensSlept);
    const double sleptAt = m_clock.now();
    at(5, Event::screenLocked);
    at(300, Event::screensWoke);
    EXPECT_EQ(m_reports, std::vector<double>{sleptAt}) << "the wake is the return, even while still locked";
    at(20, Event::screenUnlocked);
    EXPECT_EQ(m_reports.size(), 1U);
}

TEST_F(AwayTrackerTest, IgnoresReturnsWithoutAnAbsence)
{
    // A wake and an unlock with no preceding sleep or lock begin no absence, so neither can
    // report.
    at(0, Event::screensWoke);
    at(100, Event::screenUnlocked);
    EXPECT_TRUE(m_reports.empty());

    // A later absence is dated from its own first signal.
    at(100, Event::screenLocked);
    const double lockedAt = m_clock.now();
    // The sleep at lockedAt + 50 falls inside the running absence and does not restart it. The
    // unlock 100 seconds after the lock therefore reports lockedAt.
    at(50, Event::screensSlept);
    at(50, Event::screenUnlocked);
    EXPECT_EQ(m_reports, std::vector<double>{lockedAt});
}

// This is a plain test rather than the fixture, because the fixture's constructor already calls
// start and sets a callback.
TEST(AwayTracker, ReportsNothingWithoutACallbackOrBeforeStart)
{
    ManualScheduler clock;
    auto events = std::make_unique<ManualPresenceEvents>();
    auto* source = events.get();
    AwayTracker tracker(clock, std::move(events));
    std::vector<double> reports;

    // Not started: events are not listened to.
    source->send(Event::screenLocked);
    tracker.onReturn = [&](double since) { reports.push_back(since); };
    tracker.start();
    clock.advance(100);
    source->send(Event::screenUnlocked);
    EXPECT_TRUE(reports.empty());

    // Started without a callback: the absence ends quietly.
    tracker.onReturn = nullptr;
    source->send(Event::screenLocked);
    clock.advance(100);
    source->send(Event::screenUnlocked);
    tracker.onReturn = [&](double since) { reports.push_back(since); };
    source->send(Event::screenUnlocked);
    EXPECT_TRUE(reports.empty());
}
