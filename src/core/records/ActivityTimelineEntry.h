#pragma once

#include "core/base/JsonFwd.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

struct CVInbound;

/// One record of a session's recent activity: a hook event worth showing, or a permission
/// request, decision or cancellation. Immutable once built; dates are seconds since 1970.
class ActivityTimelineEntry
{
public:
    /// Where the record came from.
    enum class Origin
    {
        hook,
        transcript,
    };

    /// What sort of record it is.
    enum class Kind
    {
        activity,
        approvalRequested,
        approvalDecision,
        approvalCancelled,
    };

    /// An empty record, to decode into.
    ActivityTimelineEntry() = default;

    /// Cuts `title` to 120 characters, `detail` to 600 (an empty detail becomes absent), and
    /// `tool` and `outcome` to 80, counting user-perceived characters; nothing marks a cut.
    ActivityTimelineEntry(std::string id,
                          double timestamp,
                          std::string sessionID,
                          std::string source,
                          Origin origin,
                          Kind kind,
                          std::string_view title,
                          std::optional<std::string> detail = std::nullopt,
                          std::optional<std::string> tool = std::nullopt,
                          std::optional<std::string> outcome = std::nullopt);

    /// An activity record for one hook message stamped `at`; absent when the message names no
    /// session. Without `id` the record gets a new UUID.
    static std::optional<ActivityTimelineEntry>
    observed(const CVInbound& message, double at, Origin origin, std::optional<std::string> id = std::nullopt);

    const std::string& id() const
    {
        return m_id;
    }
    double timestamp() const
    {
        return m_timestamp;
    }
    const std::string& sessionID() const
    {
        return m_sessionID;
    }
    const std::string& source() const
    {
        return m_source;
    }
    Origin origin() const
    {
        return m_origin;
    }
    Kind kind() const
    {
        return m_kind;
    }
    const std::string& title() const
    {
        return m_title;
    }
    const std::optional<std::string>& detail() const
    {
        return m_detail;
    }
    const std::optional<std::string>& tool() const
    {
        return m_tool;
    }
    const std::optional<std::string>& outcome() const
    {
        return m_outcome;
    }

    bool operator==(const ActivityTimelineEntry&) const = default;

private:
    // Decoding keeps the stored texts as they are, without the length limits.
    friend bool readJson(const Json& json, ActivityTimelineEntry& out);

    std::string m_id;
    double m_timestamp = 0;
    std::string m_sessionID;
    std::string m_source;
    Origin m_origin = Origin::hook;
    Kind m_kind = Kind::activity;
    std::string m_title;
    std::optional<std::string> m_detail;
    std::optional<std::string> m_tool;
    std::optional<std::string> m_outcome;
};

std::string_view rawValue(ActivityTimelineEntry::Origin origin);
std::string_view rawValue(ActivityTimelineEntry::Kind kind);
/// Exact, case-sensitive raw values; absent for anything else.
std::optional<ActivityTimelineEntry::Origin> timelineOriginFromRaw(std::string_view raw);
std::optional<ActivityTimelineEntry::Kind> timelineKindFromRaw(std::string_view raw);

/// JSON keys equal the field names; the timestamp counts seconds since 2001; absent fields are
/// left out. An unknown origin or kind voids the record.
bool readJson(const Json& json, ActivityTimelineEntry& out);
Json toJson(const ActivityTimelineEntry& entry);

} // namespace corvelle
