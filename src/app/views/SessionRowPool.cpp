#include "app/views/SessionRowPool.h"

#include "app/kit/ShownText.h"
#include "app/views/SessionRowModel.h"

#include <map>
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
    // The rows listed, each session once, and how many of them read alike: two sessions in one
    // folder without a task would, and each of those then also shows the start of its id, as the
    // palette does.
    std::vector<const SessionEntry*> listed;
    std::map<QString, int> titles;
    {
        std::set<std::string> seen;
        for (const SessionEntry& entry : entries) {
            if (listed.size() >= limit)
                break;
            if (!seen.insert(entry.session.sessionId).second)
                continue; // a session is listed once
            listed.push_back(&entry);
            ++titles[SessionRowModel::titleOf(entry.session)];
        }
    }
    std::set<std::string> wanted;
    std::vector<QWidget*> holders;
    for (const SessionEntry* listedEntry : listed) {
        const SessionEntry& entry = *listedEntry;
        const std::string& id = entry.session.sessionId;
        wanted.insert(id);
        std::optional<QString> idHint;
        if (titles[SessionRowModel::titleOf(entry.session)] > 1)
            idHint = shownLine(QString::fromStdString(id).left(8));
        auto found = m_rows.find(id);
        if (found == m_rows.end()) {
            auto* row = new SessionRow(entry.session, entry.phase, m_owner);
            row->setDecisionsAllowed(m_decisionsAllowed);
            row->setLaunch(m_launch);
            connect(row, &SessionRow::timelineRequested, this, &SessionRowPool::timelineRequested);
            connect(row, &SessionRow::interruptDelivered, this, &SessionRowPool::interruptDelivered);
            QWidget* holder = m_wrap ? m_wrap(row) : row;
            // Laid out again only if the holder put it under another style.
            row->setSession(entry.session, entry.phase, idHint);
            found = m_rows.emplace(id, Held{row, holder}).first;
        } else {
            found->second.row->setSession(entry.session, entry.phase, idHint);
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
