// The session counts the store keeps one changed session at a time, against the full pass over
// every active session they replace, on seeded random streams of events, requests, decisions,
// removals and time.
#include "app/panel/PanelTestSupport.h"
#include "app/services/EventStore.h"
#include "app/views/CompactState.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <random>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// The counts as the whole list gives them: every active session copied with its phase.
CompactState everySession(const EventStore& store, double now)
{
    // Each pending request adds its session id, which can be empty, and each active session adds
    // its id, its phase taken at `now`, and its token count. This is the result the store's own
    // counts must match.
    CompactState state;
    for (const auto& request : store.pending())
        state.pendingSessions.push_back(request.inbound.sessionId);
    for (const auto& session : store.activeSessions())
        state.sessions.push_back({session.sessionId, store.phase(session, now), session.contextTokens});
    return state;
}

// Holds every derived flag and count plus the two store-level answers. One ASSERT_EQ can then
// compare all of them, and the defaulted == compares member by member.
struct Derived
{
    bool needsYou;
    bool anyRunning;
    bool sweat;
    int waitingCount;
    int activeCount;
    bool busy;
    bool any;

    bool operator==(const Derived&) const = default;
};

// Lets gtest print a Derived when an assertion fails, so a mismatch shows which field differs.
std::ostream& operator<<(std::ostream& out, const Derived& d)
{
    return out << "needsYou " << d.needsYou << " running " << d.anyRunning << " sweat " << d.sweat << " waiting "
               << d.waitingCount << " active " << d.activeCount << " busy " << d.busy << " any " << d.any;
}

// Packs the five values derived from the state with the two values the caller works out, in the
// same order as Derived's fields.
Derived derive(const CompactState& state, bool busy, bool any)
{
    return {state.needsYou(), state.anyRunning(), state.sweat(), state.waitingCount(), state.activeCount(), busy, any};
}

class CompactCountsTest : public ::testing::Test
{
protected:
    // Timers are kept off in the store's options, so time moves only when the test calls
    // clock.advance. The data directory under the temporary home is created before the store is
    // built.
    void SetUp() override
    {
        std::filesystem::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }

    Derived keptCounts() const
    {
        // The answers the store gives directly: its compact state, isBusy, and the anyActive flag
        // from sessionCounts.
        return derive(CompactState::of(*store), store->isBusy(), store->sessionCounts().anyActive);
    }

    Derived fullCounts() const
    {
        // The same answers worked out again from the lists. busy is true when any request is
        // pending or any session's phase reports busy, and any is true when the active list is not
        // empty.
        const CompactState full = everySession(*store, clock.now());
        const bool busy =
            !store->pending().empty()
            || std::any_of(full.sessions.begin(), full.sessions.end(), [](const auto& s) { return s.phase.isBusy(); });
        return derive(full, busy, !store->activeSessions().empty());
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock{1'700'000'000.0};
    std::unique_ptr<EventStore> store;
};

TEST_F(CompactCountsTest, KeptCountsEqualTheFullPassOnRandomStreams)
{
    // Event names drawn at random for each notify, including ones that start, stop, fail,
    // interrupt and end sessions.
    const char* events[] = {"PreToolUse",
                            "PostToolUse",
                            "UserPromptSubmit",
                            "Notification",
                            "PermissionRequest",
                            "Stop",
                            "StopFailure",
                            "Interrupted",
                            "PreCompact",
                            "SessionEnd",
                            "SubagentStart",
                            "SubagentStop",
                            "SessionStart",
                            "PostToolUseFailure"};
    // Token counts from none up to far above 200'000, so sweat() turns on and off during a run.
    const std::int64_t contexts[] = {0, 100'000, 170'000, 199'000, 500'000, 900'000};
    // Steps of time that cross the 90 s activity window and the 30 min list window.
    const double steps[] = {0.0, 1.0, 30.0, 89.0, 91.0, 400.0, 1799.0};
    // Eight seeds, each replaying its own reproducible stream, so a failure can be found again
    // from the seed in the trace.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        // Builds a fresh store for each seed. home and clock belong to the fixture and carry over,
        // so each seed's time starts where the last one stopped.
        SetUp();
        std::mt19937 random(seed);
        // An integer in [0, n). n must be at least 1, because the modulo would otherwise divide by
        // zero.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        // Between 3 and 14 session ids, "s0" up to at most "s13", so events often land on a
        // session that already exists.
        const int sessions = 3 + pick(12);
        int requests = 0;
        for (int step = 0; step < 600; ++step) {
            const std::string id = "s" + std::to_string(pick(sessions));
            // Out of ten draws: four send an event, one queues a request, one resolves a request,
            // one may dismiss a session, and three move the clock.
            switch (pick(10)) {
            case 0:
            case 1:
            case 2:
            case 3: {
                auto message = CVInbound::make(CVMessageType::notify, "claude", events[pick(std::size(events))]);
                message.sessionId = id;
                message.tool = "Bash";
                // Only one event in three carries a token count; the rest leave it unset.
                if (pick(3) == 0)
                    message.contextTokens = contexts[pick(std::size(contexts))];
                store->updateSession(message);
                break;
            }
            case 4: {
                auto request = waitingRequest("r" + std::to_string(++requests), clock.now());
                // One request in six names no session, which puts an empty id into the pending
                // list.
                request.inbound.sessionId = pick(6) == 0 ? std::nullopt : std::optional<std::string>(id);
                store->enqueue(std::move(request));
                break;
            }
            case 5:
                // The guard keeps pick from being called with zero when nothing is pending.
                if (!store->pending().empty())
                    store->resolve(
                        testRoad(),
                        store->pending()[static_cast<std::size_t>(pick(static_cast<int>(store->pending().size())))],
                        CVDecision::deny);
                break;
            case 6:
                // Only a quarter of these draws dismiss, so most sessions live long enough to age
                // through the time windows.
                if (pick(4) == 0)
                    store->dismiss(id);
                break;
            default:
                clock.advance(steps[pick(std::size(steps))]);
                break;
            }
            const Derived kept = keptCounts();
            // The counts are compared after every step, not only at the end, so the first step
            // that breaks them is reported.
            ASSERT_EQ(kept, fullCounts()) << "at step " << step;
            // Nothing changes with time alone before the moment the store names.
            if (const auto wait = store->secondsUntilCountsAge()) {
                ASSERT_GE(*wait, 0.0);
                // Moves to half a second before the named moment, or stays put when less than that
                // is left. For example, a wait of 30 gives an advance of 29.5, and a wait of 0.2
                // gives none.
                clock.advance(std::max(*wait - 0.5, 0.0));
                ASSERT_EQ(keptCounts(), kept) << "at step " << step;
                // The kept counts must still equal the full pass here. If the named moment came
                // after a real change, the kept counts would be stale and fail this check.
                ASSERT_EQ(keptCounts(), fullCounts()) << "at step " << step;
            }
        }
        // Drops this seed's store before the next SetUp builds another on the same home.
        store.reset();
    }
}

} // namespace
