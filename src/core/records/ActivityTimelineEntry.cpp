/*
 * Builds, names and stores the records of a session's activity. The constructor shortens every
 * text to a fixed number of user-perceived characters, and `observed` uses it to turn one hook
 * message into an activity record titled from a small event table. `rawValue` and the two
 * `FromRaw` lookups map each enum to its stored string and back, so encoding and decoding share
 * one spelling. `readJson` fills the private fields directly and skips the constructor, so stored
 * texts keep whatever length they were saved with; the timestamp is moved between the stored 2001
 * epoch and the in-memory 1970 one.
 */
#include "core/records/ActivityTimelineEntry.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"
#include "core/protocol/CVInbound.h"

namespace corvelle
{
namespace
{

// These limits count grapheme clusters, not bytes, and apply only when a record is built through
// the constructor.
constexpr std::size_t kTitleLength = 120;
constexpr std::size_t kDetailLength = 600;
constexpr std::size_t kToolLength = 80;
constexpr std::size_t kOutcomeLength = 80;

// Absence is kept: a missing text stays missing and a present one is only shortened, so an empty
// string stays present here.
std::optional<std::string> cut(const std::optional<std::string>& text, std::size_t length)
{
    if (!text)
        return std::nullopt;
    return graphemePrefix(*text, length);
}

// The returned view may point into `event` itself when no caption matches, so it must be used
// while that string lives; an unknown event such as "MyEvent" is titled "MyEvent".
std::string_view titleForEvent(std::string_view event)
{
    struct Caption
    {
        std::string_view event;
        std::string_view title;
    };
    // Two events, "Interrupted" and "TurnAborted", share one caption, so the title alone cannot
    // tell them apart.
    static constexpr Caption captions[] = {
        {"SessionStart", "Session detected"},
        {"SessionEnd", "Session ended"},
        {"UserPromptSubmit", "Prompt submitted"},
        {"PreToolUse", "Tool started"},
        {"PostToolUse", "Tool returned"},
        {"PostToolUseFailure", "Tool failed"},
        {"Stop", "Turn completed"},
        {"Interrupted", "Turn interrupted"},
        {"TurnAborted", "Turn interrupted"},
        {"StopFailure", "Turn failed"},
        {"Notification", "Agent notification"},
        {"PreCompact", "Context compacting"},
        {"SubagentStart", "Subagent started"},
        {"SubagentStop", "Subagent finished"},
    };
    for (const auto& caption : captions) {
        if (caption.event == event)
            return caption.title;
    }
    return event;
}

} // namespace

ActivityTimelineEntry::ActivityTimelineEntry(std::string id,
                                             double timestamp,
                                             std::string sessionID,
                                             std::string source,
                                             Origin origin,
                                             Kind kind,
                                             std::string_view title,
                                             std::optional<std::string> detail,
                                             std::optional<std::string> tool,
                                             std::optional<std::string> outcome)
    : m_id(std::move(id))
    , m_timestamp(timestamp)
    , m_sessionID(std::move(sessionID))
    , m_source(std::move(source))
    , m_origin(origin)
    , m_kind(kind)
    , m_title(graphemePrefix(title, kTitleLength))
    , m_detail(cut(detail, kDetailLength))
    , m_tool(cut(tool, kToolLength))
    , m_outcome(cut(outcome, kOutcomeLength))
{
    // Only the detail is emptied to absent; an empty tool or outcome stays present.
    if (m_detail && m_detail->empty())
        m_detail.reset();
}

std::optional<ActivityTimelineEntry>
ActivityTimelineEntry::observed(const CVInbound& message, double at, Origin origin, std::optional<std::string> id)
{
    // A record without a session could not be counted against any session's cap in the timeline,
    // so none is made.
    if (!message.sessionId)
        return std::nullopt;
    // A detail that is present but empty means "nothing to show", not "use the prompt".
    std::optional<std::string> detail = message.detail ? message.detail : message.userMessage;
    // Passing the same `id` for the same activity seen twice lets the timeline refuse the second
    // copy; a fresh UUID makes every call a new record.
    return ActivityTimelineEntry(id ? std::move(*id) : makeUuid(),
                                 at,
                                 *message.sessionId,
                                 message.source,
                                 origin,
                                 Kind::activity,
                                 titleForEvent(message.event),
                                 std::move(detail),
                                 message.tool,
                                 std::nullopt);
}

std::string_view rawValue(ActivityTimelineEntry::Origin origin)
{
    switch (origin) {
    case ActivityTimelineEntry::Origin::hook:
        return "hook";
    case ActivityTimelineEntry::Origin::transcript:
        return "transcript";
    }
    // Reached only for a value outside the listed enumerators, which then encodes as the first
    // one.
    return "hook";
}

std::string_view rawValue(ActivityTimelineEntry::Kind kind)
{
    switch (kind) {
    case ActivityTimelineEntry::Kind::activity:
        return "activity";
    case ActivityTimelineEntry::Kind::approvalRequested:
        return "approvalRequested";
    case ActivityTimelineEntry::Kind::approvalDecision:
        return "approvalDecision";
    case ActivityTimelineEntry::Kind::approvalCancelled:
        return "approvalCancelled";
    }
    return "activity";
}

std::optional<ActivityTimelineEntry::Origin> timelineOriginFromRaw(std::string_view raw)
{
    // Built on `rawValue`, so both directions use one spelling; a new enumerator must also be
    // added to this list or it never decodes.
    for (const auto origin : {ActivityTimelineEntry::Origin::hook, ActivityTimelineEntry::Origin::transcript}) {
        if (rawValue(origin) == raw)
            return origin;
    }
    return std::nullopt;
}

std::optional<ActivityTimelineEntry::Kind> timelineKindFromRaw(std::string_view raw)
{
    for (const auto kind : {ActivityTimelineEntry::Kind::activity,
                            ActivityTimelineEntry::Kind::approvalRequested,
                            ActivityTimelineEntry::Kind::approvalDecision,
                            ActivityTimelineEntry::Kind::approvalCancelled}) {
        if (rawValue(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

bool readJson(const Json& json, ActivityTimelineEntry& out)
{
    // Decoding goes into a scratch record, so `out` is left untouched when a field is missing or
    // the origin or kind is unknown.
    ActivityTimelineEntry entry;
    double timestamp = 0;
    std::string origin;
    std::string kind;
    JsonObjectReader reader(json);
    reader.required("id", entry.m_id)
        .required("timestamp", timestamp)
        .required("sessionID", entry.m_sessionID)
        .required("source", entry.m_source)
        .required("origin", origin)
        .required("kind", kind)
        .required("title", entry.m_title)
        .optional("detail", entry.m_detail)
        .optional("tool", entry.m_tool)
        .optional("outcome", entry.m_outcome);
    if (!reader.ok())
        return false;
    const auto originValue = timelineOriginFromRaw(origin);
    const auto kindValue = timelineKindFromRaw(kind);
    if (!originValue || !kindValue)
        return false;
    // For example, a stored 0 becomes the first second of 2001 counted in seconds since 1970.
    entry.m_timestamp = fromReferenceDate(timestamp);
    entry.m_origin = *originValue;
    entry.m_kind = *kindValue;
    out = std::move(entry);
    return true;
}

Json toJson(const ActivityTimelineEntry& entry)
{
    Json json = Json::object();
    json["id"] = entry.id();
    // The inverse of the conversion in `readJson`, so a record written and read back compares
    // equal by timestamp.
    json["timestamp"] = toReferenceDate(entry.timestamp());
    json["sessionID"] = entry.sessionID();
    json["source"] = entry.source();
    json["origin"] = std::string(rawValue(entry.origin()));
    json["kind"] = std::string(rawValue(entry.kind()));
    json["title"] = entry.title();
    // Absent fields are left out of the object, which `readJson` accepts because these three keys
    // are optional there.
    putOptional(json, "detail", entry.detail());
    putOptional(json, "tool", entry.tool());
    putOptional(json, "outcome", entry.outcome());
    return json;
}

} // namespace corvelle
