/*
 * Table-driven checks for the readers that turn a tool event's JSON into display text and small
 * structures. Each test builds Json through parse, feeds one reader per case and compares against
 * an expected optional, where absent means the reader found nothing usable. The cases pin down
 * priority orders between keys, when a malformed entry is merely dropped and when it voids the
 * whole result, and that text is cut by user-perceived characters rather than by bytes.
 */
#include "hook/ToolPayload.h"

#include "core/base/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvelle;
using namespace corvelle::ToolPayload;

namespace
{

Json parse(const char* text)
{
    // Dereferences without checking, so every text passed here must be valid JSON.
    return *parseJson(text);
}

std::optional<std::string> none()
{
    // Gives a typed empty optional string for the case tables.
    return std::nullopt;
}

} // namespace

TEST(ToolPayload, OneLinePicksTheFirstMeaningfulLine)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> input;
        std::optional<std::string> expected;
    };
    const std::string longLine(200, 'x');
    // oneLine skips lines inside ``` fences, headings starting with #, and blank or
    // whitespace-only lines; it trims the first survivor, drops a trailing carriage return and
    // cuts it to 120 characters, giving absent when no line survives. A fence toggles only when
    // ``` starts the line after optional indentation.
    const std::vector<Case> cases = {
        {"absent", none(), none()},
        {"fence, heading, blank, indented line", "```\ncode\n```\n# Title\n\n   \tplain line  \nnext", "plain line"},
        {"only fenced content", "```sh\nls\n```", none()},
        {"long line cut to 120", longLine, std::string(120, 'x')},
        {"fence opener after indentation still toggles", "  ```\nhidden\n```\nshown", "shown"},
        {"fence marker later in a line does not toggle", "see ``` here\nnext", "see ``` here"},
        {"trailing carriage return dropped", "first line\r\nsecond\r\n", "first line"},
        {"carriage-return-only lines are empty", "\r\n\r\nreal\r", "real"},
        {"empty text", "", none()},
        {"only headings and blanks", "# a\n\n## b\n", none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(oneLine(c.input), c.expected);
    }
}

TEST(ToolPayload, OneLineCutsCharactersNotBytes)
{
    std::string flags;
    // 130 flags make 1,040 bytes but only 130 characters, so the 120-character cut must land after
    // 120 whole flags, 960 bytes, never between a flag's two code points.
    for (int i = 0; i < 130; ++i)
        flags += "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // one flag = two code points, one character
    const auto line = oneLine(flags);
    ASSERT_TRUE(line);
    EXPECT_EQ(graphemeCount(*line), 120u);
    EXPECT_EQ(line->size(), 120u * 8);
}

TEST(ToolPayload, SummarizePrefersTheSummaryKeys)
{
    struct Case
    {
        const char* name;
        const char* input;
        std::optional<std::string> expected;
    };
    // summarize takes the first string value among its summary keys, command ahead of path and
    // url, pattern last; values of other types are skipped, while empty and multi-line strings are
    // returned as they are.
    const std::vector<Case> cases = {
        {"command before path", R"({"path":"/p","command":"ls -la"})", "ls -la"},
        {"multi-line command stays whole", R"({"command":"a\nb"})", "a\nb"},
        {"empty string counts", R"({"command":"","path":"/p"})", ""},
        {"number skipped for next string key", R"({"command":5,"url":"https://x"})", "https://x"},
        {"pattern last", R"({"pattern":"*.cpp","other":1})", "*.cpp"},
        {"no summary key gives compact JSON", R"({"b":[1,2],"a":"x"})", R"({"a":"x","b":[1,2]})"},
        {"questions asked read as their questions",
         R"({"questions":[{"question":"Which runner?","options":[{"label":"Vitest"}]},{"question":"Parallel?"}]})",
         "Which runner?\nParallel?"},
        {"questions answered read with their answers",
         R"({"questions":[{"question":"Which runner?"},{"question":"Parallel?"}],)"
         R"("answers":{"Which runner?":"Vitest","Parallel?":"Yes"}})",
         "Which runner? \u2192 Vitest\nParallel? \u2192 Yes"},
        {"an answer that is not text is left out",
         R"({"questions":[{"question":"Which runner?"}],"answers":{"Which runner?":3}})",
         "Which runner?"},
        {"answers that are not an object are left out",
         R"({"questions":[{"question":"Which runner?"}],"answers":["Vitest"]})",
         "Which runner?"},
        {"an entry without a question is passed over",
         R"({"questions":[{"header":"H"},{"question":"Parallel?"}],"answers":{"Parallel?":"No"}})",
         "Parallel? \u2192 No"},
        {"no usable question gives compact JSON",
         R"({"questions":[{"header":"H"}]})",
         R"({"questions":[{"header":"H"}]})"},
        {"a summary key still comes first", R"({"questions":[{"question":"Q?"}],"path":"/p"})", "/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json input = parse(c.input);
        // Without a summary key, questions are read one per line, with an arrow and the answer
        // added when the answers object holds a string for that exact question text; entries
        // lacking a question are skipped, and with none usable the input comes back as compact
        // JSON with its keys sorted.
        EXPECT_EQ(summarize(&input), c.expected);
    }
    // A null pointer gives absent.
    EXPECT_EQ(summarize(nullptr), none());
}

TEST(ToolPayload, ToolOutputReadsTheResponse)
{
    struct Case
    {
        const char* name;
        const char* event;
        std::optional<std::string> expected;
    };
    // A plain string response is returned unless empty; for an object, stdout is preferred over
    // output and an empty stdout gives way to stderr, otherwise the text of content blocks is
    // joined with line feeds.
    const std::vector<Case> cases = {
        {"string", R"({"tool_response":"done"})", "done"},
        {"empty string", R"({"tool_response":""})", none()},
        {"stdout empty, stderr used", R"({"tool_response":{"stdout":"","stderr":"boom"}})", "boom"},
        {"stdout before output", R"({"tool_response":{"output":"o","stdout":"s"}})", "s"},
        {"content blocks joined",
         R"({"tool_response":{"content":[{"type":"text","text":"one"},{"text":"two"},{"type":"image"}]}})",
         "one\ntwo"},
        {"content array with a non-object", R"({"tool_response":{"content":[{"text":"a"},3]}})", none()},
        {"content blocks without text", R"({"tool_response":{"content":[{"type":"image"}]}})", none()},
        {"number", R"({"tool_response":42})", none()},
        {"missing", R"({})", none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A content array with any non-object element, or with no block holding text, gives
        // absent, as do a number and a missing response.
        EXPECT_EQ(toolOutput(parse(c.event)), c.expected);
    }
}

TEST(ToolPayload, ImagePathNeedsAnImageExtension)
{
    struct Case
    {
        const char* name;
        const char* input;
        std::optional<std::string> expected;
    };
    // file_path is used whenever it is a string, even when it names a non-image and path holds an
    // image; path is read only when file_path is missing or not a string. The extension check
    // ignores case and looks only at the last path component.
    const std::vector<Case> cases = {
        {"upper-case extension", R"({"file_path":"/a/B.PNG"})", "/a/B.PNG"},
        {"text file_path hides an image path", R"({"file_path":"/a/notes.txt","path":"/a/x.png"})", none()},
        {"path used when file_path missing", R"({"path":"/a/photo.heic"})", "/a/photo.heic"},
        {"path used when file_path not a string", R"({"file_path":7,"path":"/a/p.webp"})", "/a/p.webp"},
        {"dot only in a folder name", R"({"file_path":"/a.png/readme"})", none()},
        {"no extension", R"({"file_path":"/a/jpeg"})", none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json input = parse(c.input);
        EXPECT_EQ(imagePath(&input), c.expected);
    }
}

TEST(ToolPayload, ParseQuestionsKeepsUsableQuestionsAndOptions)
{
    const Json input = parse(R"({"questions":[
        {"question":"Which?","header":"Pick","options":[{"label":"A","description":"first"},{"description":"no label"},{"label":"B"}]},
        {"header":"no question text"},
        {"question":"Many?","multiSelect":true}
    ]})");
    // Questions without question text and options without a label are dropped; header and
    // description stay absent when missing, and multiSelect defaults to false.
    const auto questions = parseQuestions(&input);
    ASSERT_TRUE(questions);
    ASSERT_EQ(questions->size(), 2u);
    // CVQuestion fields run question, header, multiSelect, options.
    EXPECT_EQ((*questions)[0], (CVQuestion{"Which?", "Pick", false, {{"A", "first"}, {"B", std::nullopt}}}));
    EXPECT_EQ((*questions)[1], (CVQuestion{"Many?", std::nullopt, true, {}}));

    for (const char* absent :
         {R"({"questions":[]})", R"({"questions":[{"header":"h"}]})", R"({"questions":[1]})", "{}"}) {
        SCOPED_TRACE(absent);
        const Json other = parse(absent);
        EXPECT_FALSE(parseQuestions(&other));
    }
}

TEST(ToolPayload, ParseSuggestionsLabelsEachKind)
{
    struct Case
    {
        const char* name;
        const char* suggestion;
        std::string label;
    };
    // addRules lists each rule as tool(content) joined by a comma and space, with ? for a missing
    // tool name and this when rules is missing; setMode shows the mode, with acceptEdits spelled
    // out and ? when it is missing; any other or missing type reads Always allow.
    const std::vector<Case> cases = {
        {"two rules",
         R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"},{"toolName":"Read"}]})",
         "Always: Bash(npm test), Read"},
        {"rule without tool name", R"({"type":"addRules","rules":[{"ruleContent":"x"}]})", "Always: ?(x)"},
        {"empty rules", R"({"type":"addRules","rules":[]})", "Always: "},
        {"no rules", R"({"type":"addRules"})", "Always: this"},
        {"accept edits", R"({"type":"setMode","mode":"acceptEdits"})", "Auto-accept edits"},
        {"other mode", R"({"type":"setMode","mode":"plan"})", "Mode: plan"},
        {"mode missing", R"({"type":"setMode"})", "Mode: ?"},
        {"other type", R"({"type":"addDirectories","directories":["/tmp"]})", "Always allow"},
        {"no type", R"({"x":1})", "Always allow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json event = Json::object();
        // Each case wraps its single suggestion in the event's permission_suggestions array.
        event["permission_suggestions"] = Json::array({parse(c.suggestion)});
        const auto suggestions = parseSuggestions(event);
        ASSERT_TRUE(suggestions);
        ASSERT_EQ(suggestions->size(), 1u);
        EXPECT_EQ((*suggestions)[0].label, c.label);
        // The json field must parse back to the suggestion as given, so the original is passed on
        // unchanged alongside its label.
        EXPECT_EQ(parseJson((*suggestions)[0].json), parse(c.suggestion));
    }
    EXPECT_FALSE(parseSuggestions(parse(R"({"permission_suggestions":[]})")));
    // An empty list gives absent, and a single non-object element voids the whole list.
    EXPECT_FALSE(parseSuggestions(parse(R"({"permission_suggestions":[{"type":"setMode"},"x"]})")));
}

TEST(ToolPayload, ParseTodos)
{
    const Json input =
        parse(R"({"todos":[{"content":"write","status":"in_progress"},{"content":"test"},{"status":"done"}]})");
    EXPECT_EQ(parseTodos(&input), (std::vector<CVTodo>{{"write", "in_progress"}, {"test", "pending"}}));
    const Json empty = parse(R"({"todos":[]})");
    // An empty array yields an empty list rather than absent, while a non-object element or a null
    // pointer gives absent.
    EXPECT_EQ(parseTodos(&empty), std::vector<CVTodo>{});
    const Json mixed = parse(R"({"todos":["x"]})");
    EXPECT_FALSE(parseTodos(&mixed));
    EXPECT_FALSE(parseTodos(nullptr));
}

TEST(ToolPayload, CutToBytesKeepsWholeCharacters)
{
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // 8 bytes, one character
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // cutToBytes keeps the longest prefix of whole characters within the byte limit. With ab and
    // the 8-byte flag, a limit of 9 stops before the flag because 2 + 8 = 10 exceeds it, while 10
    // fits exactly; e with its 2-byte combining mark is one 3-byte character, so a limit of 2
    // keeps only x.
    const std::vector<Case> cases = {
        {"fits", "abc", 3, "abc"},
        {"ascii", "abcdef", 4, "abcd"},
        {"flag not split", "ab" + flag + "cd", 9, "ab"},
        {"flag fits exactly", "ab" + flag + "cd", 10, "ab" + flag},
        {"combining mark stays with its letter", "xe\xCC\x81y", 2, "x"},
        {"zero budget", "abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cutToBytes(c.text, c.limit), c.expected);
    }
}
