#pragma once

#include "core/base/JsonFwd.h"
#include "core/records/ActivityTimelineEntry.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvelle
{

/// The recent activity of all sessions, oldest first, kept within its caps: at most 1000
/// records, at most 200 per session, none older than seven days before the last append.
class ActivityTimeline
{
public:
    static constexpr std::size_t maximumEntries = 1000;
    static constexpr std::size_t maximumPerSession = 200;
    static constexpr double retentionSeconds = 604800;

    ActivityTimeline() = default;
    /// Appends `entries` one by one with the same `now`, dropping what `append` would drop.
    ActivityTimeline(const std::vector<ActivityTimelineEntry>& entries, double now);

    /// Drops expired records, then inserts `entry` after every record with an equal or earlier
    /// time and trims the caps. False when `entry` itself has expired or its id is already kept;
    /// true otherwise, even if trimming removed it again at once.
    bool append(ActivityTimelineEntry entry, double now);

    const std::deque<ActivityTimelineEntry>& entries() const
    {
        return m_entries;
    }
    /// The records of one session, oldest first.
    std::vector<ActivityTimelineEntry> entries(std::string_view sessionID) const;

    bool operator==(const ActivityTimeline& other) const
    {
        return m_entries == other.m_entries;
    }

private:
    // Decoding takes the stored records as they are; limits apply when a timeline is rebuilt.
    friend bool readJson(const Json& json, ActivityTimeline& out);

    // A deque: the oldest record leaves from the front on nearly every append once the timeline
    // is full, which a vector would pay for by moving every other record.
    std::deque<ActivityTimelineEntry> m_entries;
    // Indexes over m_entries, so an append does not compare every kept record's texts.
    std::unordered_set<std::string> m_ids;
    std::unordered_map<std::string, std::size_t> m_perSession;

    void reindex();
    void forget(const ActivityTimelineEntry& entry);
};

/// {"entries": [...]} in stored order.
bool readJson(const Json& json, ActivityTimeline& out);
Json toJson(const ActivityTimeline& timeline);

} // namespace corvelle
