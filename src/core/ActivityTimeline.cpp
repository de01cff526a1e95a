/*
 * Keeps activity records of all sessions in time order within the caps. Only `append` enforces the
 * caps, and the constructor replays each record through it. `readJson` installs the stored records
 * as they are, so decoded data is trimmed only when a timeline is rebuilt from its entries.
 */
#include "core/ActivityTimeline.h"

#include <algorithm>

namespace corvelle
{

ActivityTimeline::ActivityTimeline(const std::vector<ActivityTimelineEntry>& entries, double now)
{
    for (const auto& entry : entries)
        append(entry, now);
}

bool ActivityTimeline::append(ActivityTimelineEntry entry, double now)
{
    // With now 700000 the cutoff is 95200: a record at 95199 is dropped, while one at exactly
    // 95200 is kept.
    const double cutoff = now - retentionSeconds;
    // Expired records go even when the new one is refused.
    std::erase_if(m_entries, [&](const ActivityTimelineEntry& e) { return e.timestamp() < cutoff; });
    if (entry.timestamp() < cutoff)
        return false;
    // The same log activity seen twice carries the same id.
    if (std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.id() == entry.id(); }))
        return false;

    auto earlier = [](const ActivityTimelineEntry& a, const ActivityTimelineEntry& b) {
        return a.timestamp() < b.timestamp();
    };
    const std::string sessionID = entry.sessionID();
    // Decoded records need not be sorted, so sorted order is checked rather than assumed. An
    // unsorted list is sorted stably instead.
    if (std::is_sorted(m_entries.begin(), m_entries.end(), earlier)) {
        // After every record of an equal time, as a stable sort of the appended list would put it.
        const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, earlier);
        m_entries.insert(at, std::move(entry));
    } else {
        m_entries.push_back(std::move(entry));
        std::stable_sort(m_entries.begin(), m_entries.end(), earlier);
    }

    const auto inSession = static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.sessionID() == sessionID; }));
    // The list is oldest first, so the loop drops this session's earliest records. Example: 201
    // records gives an excess of 1, and the oldest one goes, which may be the new entry itself.
    if (inSession > maximumPerSession) {
        // Only this session's oldest records go; other sessions keep theirs.
        std::size_t excess = inSession - maximumPerSession;
        std::vector<ActivityTimelineEntry> kept;
        kept.reserve(m_entries.size() - excess);
        for (auto& e : m_entries) {
            if (excess > 0 && e.sessionID() == sessionID)
                --excess;
            else
                kept.push_back(std::move(e));
        }
        m_entries = std::move(kept);
    }
    // The global cap drops the oldest records of any session.
    if (m_entries.size() > maximumEntries)
        m_entries.erase(m_entries.begin(),
                        m_entries.begin() + static_cast<std::ptrdiff_t>(m_entries.size() - maximumEntries));
    return true;
}

std::vector<ActivityTimelineEntry> ActivityTimeline::entries(std::string_view sessionID) const
{
    std::vector<ActivityTimelineEntry> result;
    // Filtering keeps the stored order, so the result stays oldest first.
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
    // On failure `out` keeps its previous records.
    if (!reader.ok())
        return false;
    out.m_entries = std::move(entries);
    return true;
}

Json toJson(const ActivityTimeline& timeline)
{
    Json json = Json::object();
    json["entries"] = toJson(timeline.entries());
    return json;
}

} // namespace corvelle
