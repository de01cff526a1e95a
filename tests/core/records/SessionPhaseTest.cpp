/*
 * Checks how a session's phase comes from its last event, that event's age and whether a request
 * is pending. It also checks the status text shown for each phase and the fixed properties of
 * every phase. Phases form a closed set with raw string values: allCases gives them in declaration
 * order, fromRawValue and readJson accept only the exact strings, and toJson writes the raw value
 * as a JSON string.
 */
#include "core/records/SessionPhase.h"

#include "core/base/Json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace
{

using corvelle::Json;
using corvelle::SessionPhase;

// Every case sets its event time relative to this instant, so only the age matters.
constexpr double kNow = 1'800'000'000.0;

struct ResolveCase
{
    const char* name;
    std::string event;
    // Seconds between the event and now; a negative age puts the event in the future.
    double age;
    bool pending;
    SessionPhase expected;
};

struct StatusCase
{
    const char* name;
    SessionPhase phase;
    std::string event;
    std::optional<std::string> tool;
    std::string expected;
};

} // namespace

TEST(SessionPhase, ResolveFollowsEventAgeAndPendingRequest)
{
    // Traced from the rows: a pending request gives waiting whatever the event or age, and stop,
    // interrupt and failure events map to their phases at any age. Working and waiting events hold
    // up to 90 s inclusive and turn inactive past it, so 90.001 s is already inactive. SessionEnd
    // is inactive even when fresh, and a future time counts as fresh. Event names match
    // case-sensitively, and any other name is unknown.
    const ResolveCase cases[] = {
        {"pending beats stop", "Stop", 1, true, SessionPhase::waiting},
        {"pending beats stale tool", "PreToolUse", 10'000, true, SessionPhase::waiting},
        {"pending beats unknown event", "whatever", 0, true, SessionPhase::waiting},
        {"stop", "Stop", 1, false, SessionPhase::completed},
        {"old stop still completed", "Stop", 2 * 86'400, false, SessionPhase::completed},
        {"codex task_complete", "task_complete", 5, false, SessionPhase::completed},
        {"interrupted", "Interrupted", 1, false, SessionPhase::interrupted},
        {"codex turn_aborted", "turn_aborted", 500, false, SessionPhase::interrupted},
        {"stop failure", "StopFailure", 1, false, SessionPhase::failed},
        {"tool failure old", "PostToolUseFailure", 1'000, false, SessionPhase::failed},
        {"session end fresh", "SessionEnd", 1, false, SessionPhase::inactive},
        {"pre tool exactly 90 s", "PreToolUse", 90.0, false, SessionPhase::working},
        {"pre tool just over 90 s", "PreToolUse", 90.001, false, SessionPhase::inactive},
        {"post tool fresh", "PostToolUse", 3, false, SessionPhase::working},
        {"prompt fresh", "UserPromptSubmit", 0, false, SessionPhase::working},
        {"compact fresh", "PreCompact", 89, false, SessionPhase::working},
        {"future date counts as fresh", "PreToolUse", -3'600, false, SessionPhase::working},
        {"notification fresh", "Notification", 10, false, SessionPhase::waiting},
        {"notification stale", "Notification", 100, false, SessionPhase::inactive},
        {"permission request fresh", "PermissionRequest", 90, false, SessionPhase::waiting},
        {"permission request stale", "PermissionRequest", 91, false, SessionPhase::inactive},
        {"lower-case stop", "stop", 1, false, SessionPhase::unknown},
        {"subagent stop", "SubagentStop", 1, false, SessionPhase::unknown},
        {"session start", "SessionStart", 1, false, SessionPhase::unknown},
        {"empty event", "", 1, false, SessionPhase::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionPhase::resolve(c.event, kNow - c.age, kNow, c.pending).rawValue(), c.expected.rawValue());
    }
}

TEST(SessionPhase, StatusTextDependsOnPhaseEventAndTool)
{
    // Working splits by PreToolUse, UserPromptSubmit and PreCompact, and failed names the tool
    // only after PostToolUseFailure. Unknown reads the event for SessionStart and RequestClosed.
    // An empty tool name is kept, giving Running followed by a blank, while a missing one falls
    // back to Running tool. The other phases show only their fixed text in these cases.
    const StatusCase cases[] = {
        {"running named tool", SessionPhase::working, "PreToolUse", "Bash", "Running Bash"},
        {"running without tool", SessionPhase::working, "PreToolUse", std::nullopt, "Running tool"},
        {"running empty tool keeps blank", SessionPhase::working, "PreToolUse", "", "Running "},
        {"thinking", SessionPhase::working, "UserPromptSubmit", "Bash", "Thinking\u2026"},
        {"compacting", SessionPhase::working, "PreCompact", std::nullopt, "Compacting context\u2026"},
        {"working otherwise", SessionPhase::working, "PostToolUse", "Bash", "Working"},
        {"working case-sensitive", SessionPhase::working, "pretooluse", "Bash", "Working"},
        {"waiting", SessionPhase::waiting, "PreToolUse", "Bash", "Needs you"},
        {"completed", SessionPhase::completed, "Stop", std::nullopt, "Finished"},
        {"interrupted", SessionPhase::interrupted, "Interrupted", std::nullopt, "Interrupted"},
        {"tool failed named", SessionPhase::failed, "PostToolUseFailure", "Edit", "Edit failed"},
        {"tool failed unnamed", SessionPhase::failed, "PostToolUseFailure", std::nullopt, "Tool failed"},
        {"stop failure", SessionPhase::failed, "StopFailure", "Edit", "Failed"},
        {"inactive", SessionPhase::inactive, "PreToolUse", "Bash", "No recent activity"},
        {"unknown", SessionPhase::unknown, "PreToolUse", "Bash", "Status unavailable"},
        {"only started", SessionPhase::unknown, "SessionStart", std::nullopt, "Started"},
        {"unknown after another event", SessionPhase::unknown, "SubagentStop", std::nullopt, "Status unavailable"},
        {"request closed by the agent", SessionPhase::unknown, "RequestClosed", "Bash", "Request closed by the agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.phase.statusText(c.event, c.tool), c.expected);
    }
}

TEST(SessionPhase, CasesCarryTheirLabelsRanksAndFlags)
{
    struct Row
    {
        const char* raw;
        const char* label;
        int priority;
        bool busy;
        bool attention;
    };
    // Declaration order matters: it is the order of allCases.
    const Row rows[] = {
        {"working", "Working", 1, true, false},
        {"waiting", "Needs you", 0, true, true},
        {"completed", "Finished", 4, false, false},
        {"interrupted", "Interrupted", 3, false, false},
        {"failed", "Failed", 2, false, false},
        {"inactive", "No recent activity", 5, false, false},
        {"unknown", "Status unavailable", 5, false, false},
    };
    // Rows are read against allCases by index. In the table, waiting ranks 0 ahead of working at
    // 1, inactive and unknown share 5, and only waiting is both busy and in need of attention.
    const auto& all = SessionPhase::allCases();
    ASSERT_EQ(all.size(), std::size(rows));
    // Putting every case into a set shows that the seven cases are pairwise distinct under its
    // hash and equality.
    std::unordered_set<SessionPhase> distinct;
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(all[i].rawValue(), rows[i].raw);
        EXPECT_EQ(all[i].label(), rows[i].label);
        EXPECT_EQ(all[i].sortPriority(), rows[i].priority);
        EXPECT_EQ(all[i].isBusy(), rows[i].busy);
        EXPECT_EQ(all[i].needsAttention(), rows[i].attention);
        // Each raw string must give back the same case it came from.
        EXPECT_EQ(SessionPhase::fromRawValue(rows[i].raw), all[i]);
        distinct.insert(all[i]);
    }
    EXPECT_EQ(distinct.size(), all.size());
    // The same boundary appears in resolve's cases, where 90 s is working and 90.001 s is
    // inactive.
    EXPECT_EQ(SessionPhase::activityWindow, 90.0);
}

TEST(SessionPhase, RawValuesAreExactAndJsonRoundTrips)
{
    // Raw values match exactly, with no other letter case, no trimming and no synonyms.
    for (const char* raw : {"Working", "busy", "", " working", "WAITING"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(SessionPhase::fromRawValue(raw).has_value());
        SessionPhase phase = SessionPhase::completed;
        EXPECT_FALSE(readJson(Json(raw), phase));
    }
    SessionPhase phase;
    // Numbers and arrays are refused, even when the array holds a valid raw value.
    EXPECT_FALSE(readJson(Json(3), phase));
    EXPECT_FALSE(readJson(Json::array({"working"}), phase));

    for (const SessionPhase original : SessionPhase::allCases()) {
        SCOPED_TRACE(std::string(original.rawValue()));
        const Json json = toJson(original);
        EXPECT_EQ(json.dump(), "\"" + std::string(original.rawValue()) + "\"");
        // The target starts as a different phase, so a readJson that left it untouched could not
        // pass.
        SessionPhase decoded = original == SessionPhase::working ? SessionPhase::failed : SessionPhase::working;
        ASSERT_TRUE(readJson(json, decoded));
        EXPECT_EQ(decoded, original);
    }
}
