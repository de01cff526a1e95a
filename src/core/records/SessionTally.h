#pragma once

#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace corvelle
{

/// What the compact views ask of all sessions at once (how many work, how many wait, whether
/// one nears its context limit), kept up to date one changed session at a time, so that a
/// message costs the same however many sessions are known. Holds a few numbers per session,
/// never the record itself. The phases it counts are `SessionPhase::resolve`'s and the active
/// sessions the store's: touched within the active window, or alive.
class SessionTally
{
public:
    /// Seconds a session stays listed after its last event unless its process is alive.
    static constexpr double kActiveWindow = 1800.0;

    struct Counts
    {
        /// Active sessions in each phase that matters at a glance.
        int working = 0;
        int waiting = 0;
        /// Waiting sessions that have no waiting request of their own.
        int waitingWithoutRequest = 0;
        /// Working plus waiting.
        int busy = 0;
        /// Some active session has used more than 84 % of its context window.
        bool sweat = false;
        /// Some session is shown at all.
        bool anyActive = false;

        bool operator==(const Counts&) const = default;
    };

    /// Whether `contextTokens` is beyond 84 % of the window (200,000 tokens, or 1,000,000 beyond that).
    static bool nearsContextLimit(const std::optional<std::int64_t>& contextTokens);

    /// Takes in the session's current state (new or changed). `unheardSinceLaunch`: read back
    /// at launch and not heard from since, so its mid-turn event no longer counts as fresh.
    void update(const SessionActivity& session, bool unheardSinceLaunch = false);
    void remove(const std::string& sessionId);
    void clear();
    std::size_t size() const
    {
        return m_entries.size();
    }

    /// The counts at `now`. `requested`: the sessions a waiting request (or an open question)
    /// makes wait; `queued`: those of them with a request in the queue; `live`: sessions whose
    /// process is alive. Costs the requests plus the sessions whose activity went stale since
    /// the last call; a clock that went back costs one pass over all sessions.
    Counts at(double now,
              const std::set<std::string>& requested,
              const std::set<std::string>& queued,
              const std::set<std::string>& live);

    /// The first moment after `now` at which the counts may change without any session
    /// changing (an event going stale, a session leaving the active window); none while nothing
    /// can.
    std::optional<double> nextChange(double now) const;

private:
    struct Entry
    {
        /// The phase right after its event: working or waiting while the event is fresh.
        SessionPhase phase;
        double updatedAt = 0;
        bool nearLimit = false;
        /// Counted in `m_working` or `m_waiting`: its mid-turn event is still fresh.
        bool fresh = false;
    };

    void count(const std::string& id, Entry& entry);
    void uncount(const std::string& id, Entry& entry);
    void expire(double now);
    bool active(const std::string& id, const Entry& entry, double now, const std::set<std::string>& live) const;

    std::map<std::string, Entry> m_entries;
    /// The fresh mid-turn sessions, oldest event first.
    std::set<std::pair<double, std::string>> m_fresh;
    /// Every session by its last event's time, to tell whether any is still active.
    std::set<std::pair<double, std::string>> m_byTime;
    std::set<std::string> m_nearLimit;
    int m_working = 0;
    int m_waiting = 0;
    double m_lastNow = 0;
};

} // namespace corvelle
