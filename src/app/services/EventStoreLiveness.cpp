#include "app/services/BackgroundWork.h"
#include "app/services/EventStore.h"
#include "core/terminal/LivenessJudge.h"
#include "core/terminal/LivenessProbe.h"
#include "core/terminal/ProcessTable.h"

namespace corvelle
{

void EventStore::reapDead()
{
    // Reading the process table can be slow on a busy machine; a check still running covers this
    // tick too, and two checks applying verdicts from different moments would fight.
    if (m_reapRunning)
        return;
    auto plan = LivenessJudge::plan(m_sessions, m_observedCodexIDs);
    if (plan.empty())
        return;

    const ProcessTable* table = m_options.processTable ? m_options.processTable : &ProcessTable::system();
    m_reapRunning = m_background->run([this, table, plan = std::move(plan)]() -> BackgroundWork::Apply {
        auto verdict = LivenessJudge::judge(plan, LivenessProbe::observe(plan, *table));
        return [this, verdict = std::move(verdict)] { applyLiveness(verdict.live, verdict.dead); };
    });
}

void EventStore::applyLiveness(const std::set<std::string>& live, const std::set<std::string>& dead)
{
    m_reapRunning = false;
    std::set<std::string> nowLive = live;
    nowLive.insert(m_observedCodexIDs.begin(), m_observedCodexIDs.end());
    const bool liveChanged = nowLive != m_liveIDs;
    if (liveChanged)
        m_pruneAt = -std::numeric_limits<double>::infinity(); // a session no longer live may be stale
    m_liveIDs = std::move(nowLive);

    const double now = m_scheduler.now();
    bool removed = false;
    for (const auto& id : dead) {
        if (m_observedCodexIDs.count(id))
            continue;
        // The map may have changed while the check ran: only sessions still there are archived.
        const auto found = m_sessions.find(id);
        if (found == m_sessions.end())
            continue;
        archive(found->second, now);
        m_sessions.erase(found);
        noteSession(id);
        removed = true;
    }
    if (!dead.empty())
        saveSessions();
    if (removed)
        emit sessionsChanged();
    // A check that found what was known changes nothing on screen.
    if (removed || liveChanged)
        emit changed();
}

} // namespace corvelle
