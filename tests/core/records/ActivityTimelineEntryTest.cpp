/*
 * Checks ActivityTimelineEntry in three ways. The constructor cuts title, detail, tool and outcome
 * to fixed lengths counted in user-perceived characters. observed() builds an entry from an
 * inbound agent message. toJson and readJson round-trip an entry. The helpers entryWith and
 * message make a fixed entry and a notify message with a session, so each case varies only the
 * field under test. The JSON test also pins the stored form: a shifted timestamp, origin and kind
 * written as their names, absent fields left out, and a failed read that leaves its target
 * unchanged.
 */
#include "core/records/ActivityTimelineEntry.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"
#include "core/protocol/CVInbound.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace
{

using corvelle::ActivityTimelineEntry;
using corvelle::CVInbound;
using corvelle::Json;
using Origin = ActivityTimelineEntry::Origin;
using Kind = ActivityTimelineEntry::Kind;

// The quarter-second fraction is exact in binary, so the JSON round trip can be compared with
// plain equality while still showing that sub-second time is kept.
constexpr double kAt = 1'780'000'000.25;

// Joins unit to itself times times; zero gives an empty string. Both the input and the expected
// result come from it, so a cut that split a cluster would not match repeat(unit, limit).
std::string repeat(const std::string& unit, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += unit;
    return out;
}

// Id, time, session, source, origin and kind are fixed, so only the four cut texts differ between
// cases.
ActivityTimelineEntry entryWith(const std::string& title,
                                std::optional<std::string> detail = std::nullopt,
                                std::optional<std::string> tool = std::nullopt,
                                std::optional<std::string> outcome = std::nullopt)
{
    return ActivityTimelineEntry(
        "id", kAt, "s", "claude", Origin::hook, Kind::approvalDecision, title, detail, tool, outcome);
}

// Every message gets a session id because observed() returns nothing without one, as the end of
// the detail test shows.
CVInbound message(const std::string& event)
{
    CVInbound m = CVInbound::make(corvelle::CVMessageType::notify, "codex", event);
    m.sessionId = "sess-1";
    return m;
}

} // namespace

TEST(ActivityTimelineEntry, TextsAreCutByUserPerceivedCharacters)
{
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one cluster, 18 bytes
    const std::string accented = "e\u0301";                                  // e + combining acute
    const std::string flag = "\U0001F1EB\U0001F1F7";                         // regional indicator pair
    // Each unit is one user-perceived character with a different byte length. This shows the
    // limits count clusters, not bytes or code points: 125 family units (2250 bytes) must cut to
    // 120 clusters, which is 2160 bytes.
    struct Case
    {
        const char* name;
        std::string unit;
        std::size_t times;
    };
    const Case cases[] = {
        {"ascii", "a", 130},
        {"emoji family", family, 125},
        {"combining accents", accented, 700},
        {"flags", flag, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = repeat(c.unit, c.times);
        const auto entry = entryWith(text, text, text, text);
        // min() gives the expected count: a text under the limit stays whole. The 90 flags stay
        // whole in the detail but are cut to 80 in the tool and the outcome.
        EXPECT_EQ(entry.title(), repeat(c.unit, std::min<std::size_t>(c.times, 120)));
        EXPECT_EQ(entry.detail(), repeat(c.unit, std::min<std::size_t>(c.times, 600)));
        EXPECT_EQ(entry.tool(), repeat(c.unit, std::min<std::size_t>(c.times, 80)));
        EXPECT_EQ(entry.outcome(), repeat(c.unit, std::min<std::size_t>(c.times, 80)));
    }

    // Short texts stay whole; an empty detail is no detail, an empty tool or outcome stays.
    const auto empty = entryWith("", "", "", "");
    EXPECT_EQ(empty.title(), "");
    // Only the detail is optional here: an empty detail becomes nullopt, while an empty tool or
    // outcome is kept as "".
    EXPECT_FALSE(empty.detail().has_value());
    EXPECT_EQ(empty.tool(), "");
    EXPECT_EQ(empty.outcome(), "");
    EXPECT_EQ(entryWith("Approved", "npm test").detail(), "npm test");
}

TEST(ActivityTimelineEntry, ObservedTitlesFollowTheEvent)
{
    struct Case
    {
        std::string event;
        std::string title;
    };
    // Known hook events map to fixed captions, and Interrupted and TurnAborted share one. Any
    // other name, including the lower-case "stop" and the empty name, is used as the title itself,
    // still cut to 120 characters.
    const Case cases[] = {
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
        {"PermissionRequest", "PermissionRequest"},
        {"stop", "stop"},
        {"", ""},
        {repeat("E", 130), repeat("E", 120)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // Every message here has a session, so observed must succeed. The title comes from the
        // event name alone.
        const auto entry = ActivityTimelineEntry::observed(message(c.event), kAt, Origin::hook);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->title(), c.title);
    }
}

TEST(ActivityTimelineEntry, ObservedTakesDetailToolAndIdentityFromTheMessage)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> detail;
        std::optional<std::string> userMessage;
        std::optional<std::string> expected;
    };
    // A detail that is present wins over userMessage even when it is empty, and then there is no
    // detail at all. An empty text from either source gives no detail, and the 600-character cut
    // still applies.
    const Case cases[] = {
        {"detail wins", "git status", "run it", "git status"},
        {"prompt when no detail", std::nullopt, "run it", "run it"},
        {"empty detail hides the prompt", "", "run it", std::nullopt},
        {"empty prompt", std::nullopt, "", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
        {"long detail cut", repeat("x", 601), std::nullopt, repeat("x", 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound m = message("PreToolUse");
        m.detail = c.detail;
        m.userMessage = c.userMessage;
        const auto entry = ActivityTimelineEntry::observed(m, kAt, Origin::hook);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->detail(), c.expected);
    }

    CVInbound m = message("PreToolUse");
    m.tool = repeat("T", 81);
    // The message title is set so the caption can be seen to come from the event, not from this
    // field.
    m.title = "not the caption";
    const auto generated = ActivityTimelineEntry::observed(m, kAt, Origin::hook);
    ASSERT_TRUE(generated.has_value());
    // With no id passed in, observed makes a UUID. The second call must get a different one, so
    // ids are new on each call.
    EXPECT_TRUE(corvelle::isUuid(generated->id()));
    EXPECT_EQ(generated->timestamp(), kAt);
    EXPECT_EQ(generated->sessionID(), "sess-1");
    EXPECT_EQ(generated->source(), "codex");
    EXPECT_EQ(generated->origin(), Origin::hook);
    EXPECT_EQ(generated->kind(), Kind::activity);
    EXPECT_EQ(generated->title(), "Tool started");
    EXPECT_EQ(generated->tool(), repeat("T", 80));
    EXPECT_FALSE(generated->outcome().has_value());
    EXPECT_NE(ActivityTimelineEntry::observed(m, kAt, Origin::hook)->id(), generated->id());

    // An id the caller gives is used exactly as given, and the origin argument is passed through.
    const auto given = ActivityTimelineEntry::observed(m, kAt, Origin::transcript, "codex:log:42");
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->id(), "codex:log:42");
    EXPECT_EQ(given->origin(), Origin::transcript);

    m.sessionId.reset();
    // Once the session id is removed, no entry is made.
    EXPECT_FALSE(ActivityTimelineEntry::observed(m, kAt, Origin::hook).has_value());
}

TEST(ActivityTimelineEntry, JsonKeepsFieldsAndRefusesUnknownOriginOrKind)
{
    // Every optional field is set, so the round trip covers all ten values.
    const ActivityTimelineEntry full("E1",
                                     kAt,
                                     "s",
                                     "claude",
                                     Origin::transcript,
                                     Kind::approvalCancelled,
                                     "Cancelled",
                                     "rm -rf /tmp/x",
                                     "Bash",
                                     "deny");
    const Json json = toJson(full);
    // The stored timestamp is kAt minus kSecondsFrom1970To2001. The JSON form uses a different
    // epoch from the Unix seconds the entry holds.
    EXPECT_EQ(json["timestamp"].get<double>(), kAt - corvelle::kSecondsFrom1970To2001);
    EXPECT_EQ(json["origin"], "transcript");
    EXPECT_EQ(json["kind"], "approvalCancelled");
    ActivityTimelineEntry decoded;
    // The value goes through dumpJson and parseJson, so the text form round-trips, not only the
    // Json value.
    ASSERT_TRUE(readJson(corvelle::parseJson(corvelle::dumpJson(json)).value(), decoded));
    EXPECT_EQ(decoded, full);

    const ActivityTimelineEntry bare("E2", kAt, "s", "claude", Origin::hook, Kind::approvalRequested, "Asked");
    const Json bareJson = toJson(bare);
    // There are seven keys because the three absent optional fields are left out, not written as
    // null.
    EXPECT_EQ(bareJson.size(), 7u);
    EXPECT_FALSE(bareJson.contains("detail"));

    // Decoding keeps texts as stored, without the length limits.
    Json longTitle = bareJson;
    longTitle["title"] = repeat("t", 130);
    ASSERT_TRUE(readJson(longTitle, decoded));
    EXPECT_EQ(decoded.title().size(), 130u);

    struct Case
    {
        const char* name;
        const char* key;
        Json value;
    };
    // Each case breaks one field of an otherwise valid object. Origin names are case-sensitive, so
    // "Hook" is refused, and a null id counts as missing.
    const Case bad[] = {
        {"unknown kind", "kind", "approval"},
        {"unknown origin", "origin", "Hook"},
        {"timestamp as text", "timestamp", "yesterday"},
        {"missing id", "id", nullptr},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        Json broken = bareJson;
        broken[c.key] = c.value;
        // out starts as a different, full entry, so the check below shows that a failed read
        // writes nothing into it.
        ActivityTimelineEntry out = full;
        EXPECT_FALSE(readJson(broken, out));
        EXPECT_EQ(out, full);
    }
}
