#include "core/records/ActivityTimeline.h"

#include "core/base/Json.h"

#include <algorithm>

namespace corvelle
{

ActivityTimeline::ActivityTimeline(const std::vector<ActivityTimelineEntry>& entries, double now)
{
    for (const auto& entry : entries)
        append(entry, now);
}

void ActivityTimeline::reindex()
{
    m_ids.clear();
    m_perSession.clear();
    for (const auto& e : m_entries) {
        m_ids.insert(e.id());
        ++m_perSession[e.sessionID()];
    }
}

void ActivityTimeline::forget(const ActivityTimelineEntry& entry)
{
    m_ids.erase(entry.id());
    if (auto it = m_perSession.find(entry.sessionID()); it != m_perSession.end() && --it->second == 0)
        m_perSession.erase(it);
}

bool ActivityTimeline::append(ActivityTimelineEntry entry, double now)
{
    const double cutoff = now - retentionSeconds;
    // Expired records go even when the new one is refused. The records are kept in time order,
    // so the expired ones are at the front.
    if (!m_entries.empty() && m_entries.front().timestamp() < cutoff) {
        for (const auto& e : m_entries)
            if (e.timestamp() < cutoff)
                forget(e);
        std::erase_if(m_entries, [&](const ActivityTimelineEntry& e) { return e.timestamp() < cutoff; });
    }
    if (entry.timestamp() < cutoff)
        return false;
    // The same log activity seen twice carries the same id.
    if (m_ids.count(entry.id()))
        return false;

    auto earlier = [](const ActivityTimelineEntry& a, const ActivityTimelineEntry& b) {
        return a.timestamp() < b.timestamp();
    };
    const std::string sessionID = entry.sessionID();
    m_ids.insert(entry.id());
    const std::size_t inSession = ++m_perSession[sessionID];
    if (m_entries.empty() || !(entry.timestamp() < m_entries.back().timestamp())) {
        // The usual case: the newest record goes last, after every record of an equal time.
        m_entries.push_back(std::move(entry));
    } else if (std::is_sorted(m_entries.begin(), m_entries.end(), earlier)) {
        // After every record of an equal time, as a stable sort of the appended list would put it.
        const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, earlier);
        m_entries.insert(at, std::move(entry));
    } else {
        m_entries.push_back(std::move(entry));
        std::stable_sort(m_entries.begin(), m_entries.end(), earlier);
    }

    if (inSession > maximumPerSession) {
        // Only this session's oldest records go; other sessions keep theirs.
        std::size_t excess = inSession - maximumPerSession;
        for (auto it = m_entries.begin(); excess > 0 && it != m_entries.end();) {
            if (it->sessionID() == sessionID) {
                forget(*it);
                it = m_entries.erase(it);
                --excess;
            } else {
                ++it;
            }
        }
    }
    while (m_entries.size() > maximumEntries) {
        forget(m_entries.front());
        m_entries.pop_front();
    }
    return true;
}

std::vector<ActivityTimelineEntry> ActivityTimeline::entries(std::string_view sessionID) const
{
    std::vector<ActivityTimelineEntry> result;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(result), [&](const auto& e) {
        return e.sessionID() == sessionID;
    });
    return result;
}

bool readJson(const Json& json, ActivityTimeline& out)
{
    std::vector<ActivityTimelineEntry> entries;
    JsonObjectReader reader(json);
    reader.required("entries", entries);
    if (!reader.ok())
        return false;
    out.m_entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    out.reindex();
    return true;
}

Json toJson(const ActivityTimeline& timeline)
{
    Json json = Json::object();
    Json entries = Json::array();
    for (const auto& entry : timeline.entries())
        entries.push_back(toJson(entry));
    json["entries"] = std::move(entries);
    return json;
}

} // namespace corvelle
