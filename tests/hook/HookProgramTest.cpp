/*
 * Tests the hook program's pure helpers: picking a flag's value out of the argument list, the
 * per-source reply wait, lenient event parsing, and the decision line written back to the agent.
 * Each test runs a table of cases under SCOPED_TRACE, so a failure names its case. decisionOutput
 * is compared against exact serialized strings, so key order and escaping (such as "a\/b") are
 * part of what is pinned. kOffered stands for the suggestions the agent offered, and the user's
 * returned permissions are filtered against it.
 */
#include "hook/HookProgram.h"

#include "core/base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvelle;
using namespace corvelle::HookProgram;

namespace
{

// Dereferences parseJson's result without a check, so it may only be given text known to parse; it
// builds expected values for comparisons.
Json parse(const std::string& text)
{
    return *parseJson(text);
}

using Texts = std::optional<std::vector<std::string>>;

// Each entry is a label and the JSON text of the permission. The "offered permissions pass" case
// sends the setMode entry with its keys reordered and expects it accepted, so matching is by
// parsed value, not by text.
const std::vector<CVSuggestion> kOffered = {
    {"Always: Bash(npm test)", R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"}]})"},
    {"Auto-accept edits", R"({"type":"setMode","mode":"acceptEdits","destination":"session"})"},
};

} // namespace

TEST(HookProgram, ArgValueTakesTheElementAfterTheFirstMatch)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> expected;
    };
    // Argument 0 is not skipped, so a list that starts with the flag still yields its value. A
    // flag in last position yields nullopt rather than reading past the end.
    const std::vector<Case> cases = {
        {"value", {"hook", "--source", "codex"}, "codex"},
        {"first match wins", {"hook", "--source", "gemini", "--source", "cursor"}, "gemini"},
        {"last argument has no value", {"hook", "--source"}, std::nullopt},
        {"missing", {"hook", "x"}, std::nullopt},
        {"program path is searched too", {"--source", "qwen"}, "qwen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(argValue(c.arguments, "--source"), c.expected);
    }
}

TEST(HookProgram, OnlyQwenRequestsStopWaitingBeforeQwenDoes)
{
    struct Case
    {
        const char* source;
        double elapsed;
        double expected;
    };
    // Only the exact lowercase "qwen" gets a limit: 55 seconds minus the time already spent, so
    // 2.5 s elapsed leaves 52.5. "Qwen" and every other source get kReplyWaitSeconds whatever the
    // elapsed time.
    const Case cases[] = {
        {"claude", 0, kReplyWaitSeconds},
        {"droid", 70, kReplyWaitSeconds},
        {"Qwen", 0, kReplyWaitSeconds},
        {"qwen", 0, 55},
        {"qwen", 2.5, 52.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " after " + std::to_string(c.elapsed) + " s");
        EXPECT_DOUBLE_EQ(replyWaitSeconds(c.source, c.elapsed), c.expected);
    }
    // Past the limit the wait is the shortest there is, never "no limit".
    for (double elapsed : {55.0, 80.0}) {
        const double wait = replyWaitSeconds("qwen", elapsed);
        EXPECT_GT(wait, 0);
        EXPECT_LT(wait, 0.01);
    }
}

TEST(HookProgram, ParseEventGivesAnObjectOrTheEmptyObject)
{
    EXPECT_EQ(parseEvent(R"({"a":1})"), parse(R"({"a":1})"));
    // Empty text, non-JSON, JSON that is not an object and truncated input all give an empty
    // object rather than an error. Nesting 600 deep inside an object is rejected while 500 deep at
    // the next check passes, so the depth limit lies between them; the 100000-deep array checks
    // that deep nesting is rejected without crashing.
    for (const std::string& input : {std::string(),
                                     std::string("garbage"),
                                     std::string("[1,2]"),
                                     std::string("\"s\""),
                                     std::string("{\"a\":"),
                                     std::string(100000, '[') + std::string(100000, ']'),
                                     "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}"}) {
        SCOPED_TRACE(input.substr(0, 20));
        EXPECT_EQ(parseEvent(input), Json::object());
    }
    const std::string deepButFine = "{\"a\":" + std::string(500, '[') + std::string(500, ']') + "}";
    EXPECT_TRUE(parseEvent(deepButFine).contains("a"));
    // Brackets inside strings do not count as nesting.
    const std::string bracketsInText = "{\"a\":\"" + std::string(1000, '[') + "\\\"\"}";
    EXPECT_TRUE(parseEvent(bracketsInText).contains("a"));
}

TEST(HookProgram, ParseEventReadsBrokenTextAsReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case
    {
        const char* name;
        std::string input;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"bytes that are not UTF-8",
         "{\"t\":\"caf\xE9 \xFF\xFE x\"}",
         "caf" + replacement + " " + replacement + replacement + " x"},
        {"a lead byte and its continuation bytes are one",
         "{\"t\":\"a\xE2\x82 \xE0\x80\x80\"}",
         "a" + replacement + " " + replacement},
        {"half a pair, first", R"({"t":"a\ud83d b"})", "a" + replacement + " b"},
        {"half a pair, second", R"({"t":"\ude00"})", replacement},
        {"a half before an escape", R"({"t":"\ud83d\n"})", replacement + "\n"},
        {"two first halves", R"({"t":"\ud83d\ud83d\ude00"})", replacement + "\xF0\x9F\x98\x80"},
        {"a whole pair stays", R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {"an escaped backslash is no escape", R"({"t":"\\ud83d"})", "\\ud83d"},
        {"in a key", R"({"\udfff":"k"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json event = parseEvent(c.input);
        // An empty expected text marks the key case: the lone surrogate in the key is replaced, so
        // the value is found under the replacement key.
        if (c.text.empty()) {
            EXPECT_EQ(event.value(replacement, ""), "k");
            continue;
        }
        EXPECT_EQ(event.value("t", "unread"), c.text);
    }
}

TEST(HookProgram, DecisionOutputShapes)
{
    // Three questions, the third without "question" text, plus an "x" field whose slash comes out
    // escaped. Answers pair by index: "Red" and "Large" go to "Color?" and "Size?", "extra" lands
    // under the empty key for the textless question, and "more" has no question and is dropped.
    const Json input =
        parse(R"({"questions":[{"question":"Color?"},{"question":"Size?"},{"header":"no text"}],"x":"a/b"})");
    struct Case
    {
        const char* name;
        std::string source;
        CVAgentBehavior behavior;
        Texts answers;
        const Json* originalInput;
        Texts permissions;
        std::string expected;
    };
    // Deny carries no extras. Codex allow adds "continue":true and drops answers and permissions.
    // An empty permissions list still writes "updatedPermissions":[], and answers are applied only
    // when tool input is given.
    const std::vector<Case> cases = {
        {"claude deny",
         "claude",
         CVAgentBehavior::deny,
         std::nullopt,
         nullptr,
         std::nullopt,
         R"({"hookSpecificOutput":{"decision":{"behavior":"deny"},"hookEventName":"PermissionRequest"}})"},
        {"codex allow ignores answers and permissions",
         "codex",
         CVAgentBehavior::allow,
         Texts{{"a"}},
         &input,
         Texts{{kOffered[0].json}},
         R"({"continue":true,"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
        {"empty permissions still written",
         "qwen",
         CVAgentBehavior::allow,
         std::nullopt,
         &input,
         Texts{std::vector<std::string>{}},
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[]},"hookEventName":"PermissionRequest"}})"},
        {"offered permissions pass, unparsable and unoffered ones do not",
         "claude",
         CVAgentBehavior::allow,
         std::nullopt,
         nullptr,
         Texts{{R"({"mode":"acceptEdits","destination":"session","type":"setMode"})",
                "not json",
                R"({"type":"setMode","mode":"bypassPermissions","destination":"userSettings"})",
                "[1]",
                "5"}},
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedPermissions":[{"destination":"session","mode":"acceptEdits","type":"setMode"}]},"hookEventName":"PermissionRequest"}})"},
        {"two answers for three questions",
         "claude",
         CVAgentBehavior::allow,
         Texts{{"Red", "Large", "extra", "more"}},
         &input,
         std::nullopt,
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow","updatedInput":{"answers":{"":"extra","Color?":"Red","Size?":"Large"},"questions":[{"question":"Color?"},{"question":"Size?"},{"header":"no text"}],"x":"a\/b"}},"hookEventName":"PermissionRequest"}})"},
        {"answers without tool input",
         "claude",
         CVAgentBehavior::allow,
         Texts{{"Red"}},
         nullptr,
         std::nullopt,
         R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = decisionOutput(c.source, c.behavior, c.answers, c.originalInput, c.permissions, kOffered);
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, c.expected);
    }
}

TEST(HookProgram, DecisionOutputPairsRepeatedQuestionsWithTheLaterAnswer)
{
    // A repeated question text keeps the later answer, and the existing "answers" object is
    // replaced rather than merged, since "old" does not survive.
    const Json input = parse(R"({"questions":[{"question":"Q"},{"question":"Q"}],"answers":{"old":"x"}})");
    const auto line = decisionOutput(
        "claude", CVAgentBehavior::allow, Texts{{"first", "second"}}, &input, std::nullopt, std::nullopt);
    ASSERT_TRUE(line);
    EXPECT_EQ(parse(*line)["hookSpecificOutput"]["decision"]["updatedInput"]["answers"], parse(R"({"Q":"second"})"));
    // When any entry in questions is not an object, no answers are paired at all, not even the
    // first, leaving an empty answers object.
    const Json noQuestions = parse(R"({"questions":[{"question":"Q"},"x"]})");
    const auto other =
        decisionOutput("claude", CVAgentBehavior::allow, Texts{{"first"}}, &noQuestions, std::nullopt, std::nullopt);
    EXPECT_EQ(parse(*other)["hookSpecificOutput"]["decision"]["updatedInput"]["answers"], Json::object());
}
