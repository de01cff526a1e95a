/*
 * Keeps running counts of working and waiting sessions, so the compact views need not rescan every
 * session. update re-derives a session's Entry and files it in m_byTime (every session by time),
 * in m_fresh (only counted mid-turn ones) and in m_nearLimit. at() first expires fresh entries
 * older than the activity window, then adjusts the stored counts for the request, queue and live
 * sets it is handed. Because m_fresh and m_byTime are keyed by updatedAt, an entry must be
 * uncounted and unfiled before its phase or time changes.
 */
#include "core/records/SessionTally.h"

#include "core/records/ContextWindow.h"

#include <limits>

namespace corvelle
{

bool SessionTally::nearsContextLimit(const std::optional<std::int64_t>& contextTokens)
{
    if (!contextTokens)
        return false;
    // The comparison is strict, so a context at exactly 84 percent is not near the limit.
    return contextWindowPercent(*contextTokens) > 84;
}

void SessionTally::count(const std::string& id, Entry& entry)
{
    // Only working and waiting are counted, and resolve gives those only to mid-turn events inside
    // the window, so fresh means counted.
    entry.fresh = entry.phase == SessionPhase::working || entry.phase == SessionPhase::waiting;
    if (!entry.fresh)
        return;
    m_fresh.emplace(entry.updatedAt, id);
    ++(entry.phase == SessionPhase::working ? m_working : m_waiting);
}

void SessionTally::uncount(const std::string& id, Entry& entry)
{
    if (!entry.fresh)
        return;
    // Erasing needs the same updatedAt that count inserted with, which is why update uncounts
    // before it overwrites the entry.
    m_fresh.erase({entry.updatedAt, id});
    --(entry.phase == SessionPhase::working ? m_working : m_waiting);
    entry.fresh = false;
}

void SessionTally::update(const SessionActivity& session, bool unheardSinceLaunch)
{
    const std::string& id = session.sessionId;
    // try_emplace keeps an existing entry, and its old set positions are removed first because
    // they are keyed by its old time.
    auto [it, added] = m_entries.try_emplace(id);
    Entry& entry = it->second;
    if (!added) {
        uncount(id, entry);
        m_byTime.erase({entry.updatedAt, id});
    }
    // Judged at its own moment: only the mid-turn events' phases change with time, and they
    // are working or waiting until they go stale. One read back at launch is stale already,
    // as the store's own phase has it.
    const double eventAt = unheardSinceLaunch ? -std::numeric_limits<double>::infinity() : session.updatedAt;
    // Resolving at the event's own time gives every mid-turn event an age of 0, so it is fresh
    // here and aging is left to expire. With eventAt at minus infinity the age is infinite, so an
    // event read back at launch resolves inactive and is never counted.
    entry.phase = SessionPhase::resolve(session.event, eventAt, session.updatedAt, false);
    entry.updatedAt = session.updatedAt;
    entry.nearLimit = nearsContextLimit(session.contextTokens);
    if (entry.nearLimit)
        m_nearLimit.insert(id);
    else
        m_nearLimit.erase(id);
    m_byTime.emplace(entry.updatedAt, id);
    count(id, entry);
}

void SessionTally::remove(const std::string& sessionId)
{
    const auto it = m_entries.find(sessionId);
    if (it == m_entries.end())
        return;
    uncount(sessionId, it->second);
    m_byTime.erase({it->second.updatedAt, sessionId});
    m_nearLimit.erase(sessionId);
    m_entries.erase(it);
}

void SessionTally::clear()
{
    m_entries.clear();
    m_fresh.clear();
    m_byTime.clear();
    m_nearLimit.clear();
    m_working = 0;
    m_waiting = 0;
}

void SessionTally::expire(double now)
{
    // Entries dropped from m_fresh may be within the window again after a backward jump. So every
    // entry whose phase is working or waiting is recounted, and the loop below expires those still
    // stale.
    if (now < m_lastNow) {
        // The clock went back: what went stale may be fresh again.
        m_fresh.clear();
        m_working = 0;
        m_waiting = 0;
        for (auto& [id, entry] : m_entries)
            count(id, entry);
    }
    m_lastNow = now;
    // m_fresh is oldest first, and uncount removes its front, so the loop stops at the first entry
    // still inside the window. Example: at now 1100 an event from 1000 (age 100) is uncounted,
    // while one from 1020 ends the loop.
    while (!m_fresh.empty() && now - m_fresh.begin()->first > SessionPhase::activityWindow) {
        const auto it = m_entries.find(m_fresh.begin()->second);
        uncount(it->first, it->second);
    }
}

bool SessionTally::active(const std::string& id,
                          const Entry& entry,
                          double now,
                          const std::set<std::string>& live) const
{
    // Active means the last event lies strictly within the last 1800 seconds, or the session's
    // process is live.
    return entry.updatedAt > now - kActiveWindow || live.count(id) > 0;
}

SessionTally::Counts SessionTally::at(double now,
                                      const std::set<std::string>& requested,
                                      const std::set<std::string>& queued,
                                      const std::set<std::string>& live)
{
    expire(now);
    Counts counts;
    // A fresh event is also an active session; a request makes any active session wait.
    int freshWorkingAsked = 0;
    int otherAsked = 0;
    for (const std::string& id : requested) {
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        const Entry& entry = it->second;
        if (entry.fresh && entry.phase == SessionPhase::working)
            ++freshWorkingAsked;
        else if (!entry.fresh && active(id, entry, now, live))
            ++otherAsked;
    }
    counts.working = m_working - freshWorkingAsked;
    counts.waiting = m_waiting + freshWorkingAsked + otherAsked;
    int queuedActive = 0;
    for (const std::string& id : queued) {
        const auto it = m_entries.find(id);
        if (it != m_entries.end() && active(id, it->second, now, live))
            ++queuedActive;
    }
    // With queued a subset of requested, every active queued session was counted in waiting above,
    // so subtracting them leaves the waiting sessions without a queued request.
    counts.waitingWithoutRequest = counts.waiting - queuedActive;
    counts.busy = counts.working + counts.waiting;
    for (const std::string& id : m_nearLimit) {
        if (active(id, m_entries.at(id), now, live)) {
            counts.sweat = true;
            break;
        }
    }
    // The last element of m_byTime is the newest event, so one comparison tells whether any
    // session is inside the window; failing that, any known live session counts.
    counts.anyActive = !m_byTime.empty() && m_byTime.rbegin()->first > now - kActiveWindow;
    for (auto it = live.begin(); !counts.anyActive && it != live.end(); ++it)
        counts.anyActive = m_entries.count(*it) > 0;
    return counts;
}

std::optional<double> SessionTally::nextChange(double now) const
{
    std::optional<double> next;
    auto consider = [&](double at) {
        // Times before now are ignored, and the earliest remaining one wins.
        if (at >= now && (!next || at < *next))
            next = at;
    };
    // Fresh entries not yet expired by a read are skipped over: they count as stale at once.
    for (const auto& [updatedAt, id] : m_fresh) {
        // Skips entries already past the window that expire has not yet removed. Because m_fresh
        // is ordered by time, the first entry still inside gives the earliest expiry.
        if (updatedAt + SessionPhase::activityWindow >= now) {
            consider(updatedAt + SessionPhase::activityWindow);
            break;
        }
    }
    // Finds the oldest session still inside the active window, which leaves it at its time plus
    // 1800. Example: at now 5000 with the oldest active event at 3500, that is 5300.
    const auto leaving = m_byTime.upper_bound({now - kActiveWindow, std::string()});
    if (leaving != m_byTime.end())
        consider(leaving->first + kActiveWindow);
    return next;
}

} // namespace corvelle
