/*
 * Checks the event-mapping functions without running the hook. family picks which reader handles
 * an event, from its source id and its JSON. needs reports which surroundings (transcript, tty,
 * git, diff stat) a run must gather for that event. message builds the inbound message from the
 * family, the source, the event and a Surroundings. Each test feeds family's result into the other
 * two calls, and checks that needs and message agree on whether an event is sent at all. Other
 * cases pin that surroundings fill only their own fields, and how a message's detail is chosen
 * from event text, transcript, questions and answers.
 */
#include "hook/EventMapping.h"

#include "core/agents/Agents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvelle;
using namespace corvelle::EventMapping;

namespace
{

// Dereferences parseJson's optional result without checking it, so every string passed in here
// must be valid JSON.
Json parse(const std::string& text)
{
    return *parseJson(text);
}

} // namespace

TEST(EventMapping, TheRunGathersOnlyWhatTheEventsMessageUses)
{
    // One row per event: the Needs the run should gather, or std::nullopt when the mapping does
    // not send the event at all. Needs{} with every flag false means the event is sent but nothing
    // is gathered for it.
    struct Case
    {
        const char* name;
        const char* source;
        std::string event;
        std::optional<Needs> needs;
    };
    // The "claude tool use" row uses source "qwen", so it also checks that another id gets the
    // same claudeStyle needs. The two codex hook rows show that an event already carrying
    // terminal_tty needs nothing, while one without it needs only the tty flag. The gemini rows
    // show that its events are read under the "hookEventName" spelling, and that an event not in
    // the gemini set is dropped whichever key names it.
    const std::vector<Case> cases = {
        {"claude request", "claude", R"({"hook_event_name":"PermissionRequest"})", Needs{true, true, true, false}},
        {"claude stop", "claude", R"({"hook_event_name":"Stop"})", Needs{true, true, true, true}},
        {"claude tool use", "qwen", R"({"hook_event_name":"PreToolUse"})", Needs{true, true, false, false}},
        {"claude idle notice",
         "claude",
         R"({"hook_event_name":"Notification","notification_type":"idle_prompt"})",
         std::nullopt},
        {"claude unlisted", "claude", R"({"hook_event_name":"PostCompact"})", std::nullopt},
        {"codex with its own tty", "codex", R"({"hook_event_name":"Stop","terminal_tty":"/dev/pts/3"})", Needs{}},
        {"codex without", "codex", R"({"hook_event_name":"PreToolUse"})", Needs{false, true, false, false}},
        {"codex unlisted", "codex", R"({"hook_event_name":"Elicit"})", std::nullopt},
        {"codex notice", "codex", R"({})", Needs{}},
        {"gemini", "gemini", R"({"hookEventName":"AfterAgent"})", Needs{}},
        {"gemini unlisted", "gemini", R"({"hook_event_name":"BeforeTool"})", std::nullopt},
        {"cursor", "cursor", R"({"hook_event_name":"stop"})", Needs{}},
        {"cursor unlisted", "cursor", R"({"hook_event_name":"beforeReadFile"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json event = parse(c.event);
        // The kind returned here goes into both needs and message, so each row exercises the three
        // calls together.
        const auto kind = family(c.source, event);
        const auto needed = needs(kind, event);
        // An ASSERT failure returns from the whole test body, not just from this row of the loop.
        ASSERT_EQ(needed.has_value(), c.needs.has_value());
        // An event the run gathers nothing for is one the mapping does not send.
        EXPECT_EQ(message(kind, c.source, event, Surroundings{}).has_value(), needed.has_value());
        // Unmapped events have no flags left to compare.
        if (!needed)
            continue;
        EXPECT_EQ(needed->transcript, c.needs->transcript);
        EXPECT_EQ(needed->tty, c.needs->tty);
        EXPECT_EQ(needed->git, c.needs->git);
        EXPECT_EQ(needed->diffStat, c.needs->diffStat);
    }
}

TEST(EventMapping, EveryAgentOfTheTableIsReadByTheFamilyItsRowNames)
{
    using Format = AgentSpec::EventFormat;
    // An event each family sends, and the family it is read by.
    const auto expect = [](Format format) -> std::pair<const char*, Family> {
        switch (format) {
        case Format::codex:
            return {R"({"hook_event_name":"Stop"})", Family::codexHook};
        case Format::gemini:
            return {R"({"hook_event_name":"AfterAgent"})", Family::gemini};
        case Format::cursor:
            return {R"({"hook_event_name":"stop"})", Family::cursor};
        case Format::claudeStyle:
            break;
        }
        // Format::claudeStyle breaks out of the switch to this shared return, which gives the Stop
        // sample and the claudeStyle family.
        return {R"({"hook_event_name":"Stop"})", Family::claudeStyle};
    };
    // Agents::all() is the agent table; each row's eventFormat picks the sample event and the
    // family that family() must return for that row's id.
    for (const auto& agent : Agents::all()) {
        SCOPED_TRACE(agent.id);
        const auto [text, expected] = expect(agent.eventFormat);
        const Json event = parse(text);
        ASSERT_EQ(family(agent.id, event), expected);
        // The message names the agent it came from, whichever family read it.
        const auto sent = message(expected, agent.id, event, Surroundings{});
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->source, agent.id);
    }
    // A source the table does not know is read as Claude Code's, under its own name.
    EXPECT_EQ(family("zephyr", parse(R"({"hook_event_name":"Stop"})")), Family::claudeStyle);
    // Source ids match case-sensitively: "Codex" is not the codex row, so it falls back to
    // claudeStyle like any unknown id.
    EXPECT_EQ(family("Codex", parse(R"({"hook_event_name":"Stop"})")), Family::claudeStyle);
    // For the codex id the event's shape decides: a "type" key in place of hook_event_name selects
    // the turn-notice family.
    EXPECT_EQ(family("codex", parse(R"({"type":"agent-turn-complete"})")), Family::codexTurnNotice);
}

TEST(EventMapping, TheSurroundingsFillTheirFieldsAndNothingElse)
{
    // Every field is set so that the full message can be set against one built from empty
    // Surroundings.
    Surroundings around;
    around.terminal = {"kitty", {{"KITTY_WINDOW_ID", "3"}}};
    around.tty = "pts/4";
    // The pair fills gitBranch and gitDirty, as the checks below show.
    around.git = {"main", true};
    around.diffStat = std::vector<std::int64_t>{2, 10, 3};
    const Json stop = parse(R"({"hook_event_name":"Stop","session_id":"s","cwd":"/w"})");
    const auto full = message(Family::claudeStyle, "claude", stop, around);
    const auto bare = message(Family::claudeStyle, "claude", stop, Surroundings{});
    ASSERT_TRUE(full && bare);
    EXPECT_EQ(full->terminal, "kitty");
    EXPECT_EQ(full->termMeta, (std::map<std::string, std::string>{{"KITTY_WINDOW_ID", "3"}}));
    EXPECT_EQ(full->tty, "pts/4");
    EXPECT_EQ(full->gitBranch, "main");
    EXPECT_EQ(full->gitDirty, true);
    EXPECT_EQ(full->diffStat, around.diffStat);

    // Clearing exactly the fields that the surroundings filled must turn the full message into the
    // bare one. Any other field that drew on the surroundings would make the two differ.
    CVInbound stripped = *full;
    // The chained assignment compiles because the three fields share one optional type; gitDirty
    // and termMeta differ in type and are cleared on their own lines.
    stripped.terminal = stripped.tty = stripped.gitBranch = std::nullopt;
    stripped.termMeta = std::nullopt;
    stripped.gitDirty = std::nullopt;
    stripped.diffStat = std::nullopt;
    EXPECT_EQ(stripped, *bare) << "the event alone decides every other field";

    // A tool event carries no git state, whatever the surroundings hold.
    const auto tool =
        message(Family::claudeStyle, "claude", parse(R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})"), around);
    ASSERT_TRUE(tool);
    // Matches the needs table, where PreToolUse gathers no git: a git state supplied anyway is not
    // copied into the message.
    EXPECT_FALSE(tool->gitBranch);
    EXPECT_FALSE(tool->diffStat);
}

TEST(EventMapping, AStopsDetailIsTheEventsClosingTextElseTheTranscripts)
{
    Surroundings around;
    // Only the second member is filled, with one assistant line in the transcript's JSON-lines
    // form; its text is the fallback detail.
    around.transcript = Transcript{
        {},
        {R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":"From the file"}]}})"}};
    struct Case
    {
        const char* name;
        std::string event;
        std::optional<std::string> detail;
    };
    // last_assistant_message wins whenever it is a string, even an empty one, and for StopFailure
    // as well as Stop. Only an absent key or a value of another type, such as 7, falls back to the
    // transcript.
    const std::vector<Case> cases = {
        {"the event's text",
         R"({"hook_event_name":"Stop","last_assistant_message":"From the event"})",
         "From the event"},
        {"an empty one is still the event's", R"({"hook_event_name":"StopFailure","last_assistant_message":""})", ""},
        {"without it, the transcript's", R"({"hook_event_name":"Stop"})", "From the file"},
        {"of another type, the transcript's",
         R"({"hook_event_name":"Stop","last_assistant_message":7})",
         "From the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row goes through the claudeStyle family with the same transcript.
        const auto sent = message(Family::claudeStyle, "claude", parse(c.event), around);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->detail, c.detail);
    }
}

TEST(EventMapping, AnAnsweredQuestionsOutcomeIsItsQuestionsWithTheirAnswers)
{
    // Shared fragment spliced into each row's tool_input; the answers below are keyed by these
    // question texts.
    const std::string questions = R"("questions":[{"question":"Which runner?"},{"question":"Parallel?"}])";
    struct Case
    {
        const char* name;
        std::string event;
        std::optional<std::string> detail;
    };
    // The detail is one line per question, in question order, as "question → answer" using U+2192,
    // or the bare question when it has no answer. Answers are taken from tool_input when present,
    // otherwise from tool_response. With no answers, or with answers but no questions, the detail
    // falls back to the tool's output: the response string, or its stderr field. A PreToolUse that
    // is not yet answered lists the questions alone.
    const std::vector<Case> cases = {
        {"answers in the input the tool ran with",
         R"({"hook_event_name":"PostToolUse","tool_name":"AskUserQuestion","tool_input":{)" + questions
             + R"(,"answers":{"Which runner?":"Vitest","Parallel?":"Yes"}},"tool_response":"ok"})",
         "Which runner? \u2192 Vitest\nParallel? \u2192 Yes"},
        {"answers only in the response",
         R"({"hook_event_name":"PostToolUse","tool_name":"AskUserQuestion","tool_input":{)" + questions
             + R"(},"tool_response":{"answers":{"Parallel?":"No"}}})",
         "Which runner?\nParallel? \u2192 No"},
        {"no answers: the tool's output",
         R"({"hook_event_name":"PostToolUse","tool_name":"AskUserQuestion","tool_input":{)" + questions
             + R"(},"tool_response":"dismissed"})",
         "dismissed"},
        {"answers without questions: the tool's output",
         R"({"hook_event_name":"PostToolUseFailure","tool_name":"X","tool_input":{"answers":{"a":"b"}},)"
         R"("tool_response":{"stderr":"boom"}})",
         "boom"},
        {"asked, not yet answered",
         R"({"hook_event_name":"PreToolUse","tool_name":"AskUserQuestion","tool_input":{)" + questions + "}}",
         "Which runner?\nParallel?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empty Surroundings: every detail here comes from the event alone.
        const auto sent = message(Family::claudeStyle, "claude", parse(c.event), Surroundings{});
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->detail, c.detail);
    }
}
