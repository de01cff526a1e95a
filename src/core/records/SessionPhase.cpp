/*
 * Implements the session phase. resolve turns the last hook event, its age and any pending request
 * into one of seven phases. Each phase then gives a raw JSON string, a label, a row status line,
 * two flags and a sort rank. fromRawValue, and readJson through it, search allCases for a matching
 * raw string, so the raw strings must stay distinct for toJson output to read back.
 */
#include "core/records/SessionPhase.h"

#include "core/base/Json.h"

namespace corvelle
{

const std::array<SessionPhase, 7>& SessionPhase::allCases()
{
    // Listed in declaration order, which is also the order fromRawValue searches. The array size
    // must match the seven members of Value.
    static const std::array<SessionPhase, 7> cases{
        working,
        waiting,
        completed,
        interrupted,
        failed,
        inactive,
        unknown,
    };
    return cases;
}

std::optional<SessionPhase> SessionPhase::fromRawValue(std::string_view raw)
{
    for (const SessionPhase phase : allCases()) {
        if (phase.rawValue() == raw)
            return phase;
    }
    return std::nullopt;
}

// The checks run top to bottom, so a pending request beats any event, and finished, interrupted,
// failed or ended sessions never go stale.
SessionPhase SessionPhase::resolve(std::string_view event, double updatedAt, double now, bool hasPendingRequest)
{
    // A request waiting for the user outranks whatever the agent reported last.
    if (hasPendingRequest)
        return waiting;
    // Codex names a finished and an aborted turn in its own words.
    if (event == "Stop" || event == "task_complete")
        return completed;
    if (event == "Interrupted" || event == "turn_aborted")
        return interrupted;
    if (event == "StopFailure" || event == "PostToolUseFailure")
        return failed;
    if (event == "SessionEnd")
        return inactive;
    if (event == "PreToolUse" || event == "PostToolUse" || event == "UserPromptSubmit" || event == "PreCompact"
        || event == "Notification" || event == "PermissionRequest") {
        // Mid-turn events go stale: an agent that said nothing for a while has likely stopped
        // without telling us. A date in the future (clock skew) counts as fresh.
        if (now - updatedAt > activityWindow)
            return inactive;
        if (event == "Notification" || event == "PermissionRequest")
            return waiting;
        return working;
    }
    // Any other event, including SessionStart and kRequestClosed, lands here; statusText gives
    // those two their own wording.
    return unknown;
}

std::string_view SessionPhase::rawValue() const
{
    switch (m_value) {
    case Value::working:
        return "working";
    case Value::waiting:
        return "waiting";
    case Value::completed:
        return "completed";
    case Value::interrupted:
        return "interrupted";
    case Value::failed:
        return "failed";
    case Value::inactive:
        return "inactive";
    case Value::unknown:
        return "unknown";
    }
    // Reached only if m_value holds something outside the enum, since the switch returns for every
    // member.
    return "unknown";
}

std::string_view SessionPhase::label() const
{
    switch (m_value) {
    case Value::working:
        return "Working";
    case Value::waiting:
        return "Needs you";
    case Value::completed:
        return "Finished";
    case Value::interrupted:
        return "Interrupted";
    case Value::failed:
        return "Failed";
    case Value::inactive:
        return "No recent activity";
    case Value::unknown:
        return "Status unavailable";
    }
    return "Status unavailable";
}

std::string SessionPhase::statusText(std::string_view event, const std::optional<std::string>& tool) const
{
    switch (m_value) {
    case Value::working:
        if (event == "PreToolUse")
            return "Running " + tool.value_or("tool");
        if (event == "UserPromptSubmit")
            return "Thinking\u2026";
        if (event == "PreCompact")
            return "Compacting context\u2026";
        return "Working";
    case Value::failed:
        if (event == "PostToolUseFailure")
            return tool.value_or("Tool") + " failed";
        return "Failed";
    case Value::unknown:
        // A session that has only begun has no turn to report yet, which is not a missing status.
        if (event == "SessionStart")
            return "Started";
        if (event == kRequestClosed)
            return "Request closed by the agent";
        break;
    case Value::waiting:
    case Value::completed:
    case Value::interrupted:
    case Value::inactive:
        break;
    }
    // Every other phase and event falls back to the label, so waiting gives "Needs you".
    return std::string(label());
}

bool SessionPhase::isBusy() const
{
    return m_value == Value::working || m_value == Value::waiting;
}

bool SessionPhase::needsAttention() const
{
    return m_value == Value::waiting;
}

int SessionPhase::sortPriority() const
{
    // Waiting sorts first, then working. Inactive and unknown share the last rank, so their order
    // among themselves is left to the caller's sort.
    switch (m_value) {
    case Value::waiting:
        return 0;
    case Value::working:
        return 1;
    case Value::failed:
        return 2;
    case Value::interrupted:
        return 3;
    case Value::completed:
        return 4;
    case Value::inactive:
    case Value::unknown:
        return 5;
    }
    return 5;
}

bool readJson(const Json& json, SessionPhase& out)
{
    // Non-strings and unknown strings both fail without touching `out`, so a failed read leaves
    // its previous phase in place.
    if (!json.is_string())
        return false;
    const auto phase = SessionPhase::fromRawValue(json.get_ref<const std::string&>());
    if (!phase)
        return false;
    out = *phase;
    return true;
}

Json toJson(SessionPhase phase)
{
    return std::string(phase.rawValue());
}

} // namespace corvelle
