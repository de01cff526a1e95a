#include "app/services/EventStore.h"
#include "app/services/LivenessJudge.h"
#include "app/services/LivenessProbe.h"
#include "core/ProcessTable.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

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
    m_reapRunning = true;

    const ProcessTable* table = m_options.processTable ? m_options.processTable : &ProcessTable::system();
    QPointer<EventStore> self(this);
    QThreadPool::globalInstance()->start([self, table, plan = std::move(plan)] {
        auto verdict = LivenessJudge::judge(plan, LivenessProbe::observe(plan, *table));
        // The application object outlives the store; the store may be gone when the answer arrives,
        // which the guard checks on the GUI thread.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, verdict = std::move(verdict)] {
                if (self)
                    self->applyLiveness(verdict.live, verdict.dead);
            },
            Qt::QueuedConnection);
    });
}

void EventStore::applyLiveness(const std::set<std::string>& live, const std::set<std::string>& dead)
{
    m_reapRunning = false;
    m_liveIDs = live;
    m_liveIDs.insert(m_observedCodexIDs.begin(), m_observedCodexIDs.end());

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
        removed = true;
    }
    if (!dead.empty())
        saveSessions();
    if (removed)
        emit sessionsChanged();
    emit changed();
}

} // namespace corvelle
