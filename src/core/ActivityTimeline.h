#pragma once

#include "core/ActivityTimelineEntry.h"
#include "core/Json.h"

#include <cstddef>
#include <string_view>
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

    const std::vector<ActivityTimelineEntry>& entries() const
    {
        return m_entries;
    }
    /// The records of one session, oldest first.
    std::vector<ActivityTimelineEntry> entries(std::string_view sessionID) const;

    bool operator==(const ActivityTimeline&) const = default;

private:
    // Decoding takes the stored records as they are; limits apply when a timeline is rebuilt.
    friend bool readJson(const Json& json, ActivityTimeline& out);

    std::vector<ActivityTimelineEntry> m_entries;
};

/// {"entries": [...]} in stored order.
bool readJson(const Json& json, ActivityTimeline& out);
Json toJson(const ActivityTimeline& timeline);

} // namespace corvelle
