#include "app/views/SessionRowPool.h"

#include <set>

namespace corvelle
{

SessionRowPool::SessionRowPool(QWidget* owner)
    : QObject(owner)
    , m_owner(owner)
{
}

void SessionRowPool::setWrap(Wrap wrap)
{
    m_wrap = std::move(wrap);
}

void SessionRowPool::setDecisionsAllowed(bool allowed)
{
    m_decisionsAllowed = allowed;
    for (auto& [id, held] : m_rows)
        held.row->setDecisionsAllowed(allowed);
}

void SessionRowPool::setLaunch(LaunchInTerminal launch)
{
    m_launch = std::move(launch);
    for (auto& [id, held] : m_rows)
        held.row->setLaunch(m_launch);
}

std::vector<QWidget*> SessionRowPool::update(const std::vector<SessionEntry>& entries, std::size_t limit)
{
    std::set<std::string> wanted;
    std::vector<QWidget*> holders;
    for (const SessionEntry& entry : entries) {
        if (holders.size() >= limit)
            break;
        const std::string& id = entry.session.sessionId;
        if (!wanted.insert(id).second)
            continue; // a session is listed once
        auto found = m_rows.find(id);
        if (found == m_rows.end()) {
            auto* row = new SessionRow(entry.session, entry.phase, m_owner);
            row->setDecisionsAllowed(m_decisionsAllowed);
            row->setLaunch(m_launch);
            connect(row, &SessionRow::timelineRequested, this, &SessionRowPool::timelineRequested);
            connect(row, &SessionRow::interruptDelivered, this, &SessionRowPool::interruptDelivered);
            QWidget* holder = m_wrap ? m_wrap(row) : row;
            // Laid out again only if the holder put it under another style.
            row->setSession(entry.session, entry.phase);
            found = m_rows.emplace(id, Held{row, holder}).first;
        } else {
            found->second.row->setSession(entry.session, entry.phase);
        }
        holders.push_back(found->second.holder);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (wanted.count(it->first) == 0) {
            delete it->second.holder;
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    return holders;
}

SessionRow* SessionRowPool::row(const std::string& sessionId) const
{
    const auto found = m_rows.find(sessionId);
    return found == m_rows.end() ? nullptr : found->second.row;
}

} // namespace corvelle
