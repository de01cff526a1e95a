/*
 * Turns the agent's tool-call JSON into display values: a headline line, a one-value summary of
 * the input, the tool's output text, an image path, and parsed questions, permission suggestions
 * and to-do items. Each reader answers absent, rather than failing, when a member is missing or
 * has the wrong shape. `summarize` falls back on `answeredQuestions`, which is built on
 * `parseQuestions`. `cutToBytes` and `isArrayOfObjects` are helpers for other hook code.
 */
#include "hook/ToolPayload.h"

#include "core/base/Text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

namespace corvelle::ToolPayload
{
namespace
{

// Headline length in characters, applied by `oneLine` through `graphemePrefix`.
constexpr std::size_t kHeadlineLength = 120;
// Keys are checked in this order and the first string member wins. An input holding both "command"
// and "path" therefore shows the command.
constexpr std::array<std::string_view, 5> kSummaryKeys = {"command", "file_path", "path", "url", "pattern"};
// Here "content" counts only as a string. An array under "content" is handled afterwards by
// `toolOutput`.
constexpr std::array<std::string_view, 5> kOutputKeys = {"stdout", "output", "content", "result", "stderr"};
// Compared with the lowercased extension, so "PNG" matches too.
constexpr std::array<std::string_view, 6> kImageExtensions = {"png", "jpg", "jpeg", "gif", "webp", "heic"};

// Only spaces and tabs are trimmed from the front. A leading carriage return stays.
std::string_view trimBlanks(std::string_view piece)
{
    // A CRLF file leaves a carriage return on every line; it is never part of the headline.
    while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t' || piece.back() == '\r'))
        piece.remove_suffix(1);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
        piece.remove_prefix(1);
    return piece;
}

// Example: tool name "Bash" with rule content "ls" gives "Bash(ls)". A rule without a tool name
// shows "?".
std::string ruleText(const Json& rule)
{
    std::string text = stringMember(&rule, "toolName").value_or("?");
    if (auto content = stringMember(&rule, "ruleContent"))
        text += "(" + *content + ")";
    return text;
}

// Labels a suggestion by its "type". "addRules" lists every rule separated by ", ", "setMode"
// names the mode, and any other or missing type reads "Always allow".
std::string suggestionLabel(const Json& suggestion)
{
    const auto type = stringMember(&suggestion, "type");
    if (type == "addRules") {
        const Json* rules = member(&suggestion, "rules");
        // A "rules" member that is not an array of objects still gets an addRules label, just
        // without rule names.
        if (!isArrayOfObjects(rules))
            return "Always: this";
        std::string label = "Always: ";
        bool first = true;
        for (const auto& rule : *rules) {
            if (!first)
                label += ", ";
            label += ruleText(rule);
            first = false;
        }
        return label;
    }
    if (type == "setMode") {
        // The mode "acceptEdits" gets its own wording. Any other mode is shown as given, and a
        // missing mode shows as "?".
        const auto mode = stringMember(&suggestion, "mode");
        if (mode == "acceptEdits")
            return "Auto-accept edits";
        return "Mode: " + mode.value_or("?");
    }
    return "Always allow";
}

} // namespace

// Null-tolerant wrapper over the overload in the enclosing namespace that takes a reference.
bool isArrayOfObjects(const Json* value)
{
    return value && corvelle::isArrayOfObjects(*value);
}

std::string cutToBytes(std::string_view text, std::size_t maxBytes)
{
    // Text already within the budget comes back whole, without being walked.
    if (text.size() <= maxBytes)
        return std::string(text);
    std::size_t pos = 0;
    std::size_t lastBoundary = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (pos < text.size()) {
        utf8proc_int32_t cp = -1;
        const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos);
        auto length = utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(text.size() - pos), &cp);
        // A byte that does not decode counts as one byte with code point -1. It is a boundary on
        // both sides, and the break state is reset after it.
        if (length <= 0) {
            cp = -1;
            length = 1;
        }
        // A boundary is recorded before the budget check, so `lastBoundary` marks where the
        // crossing cluster starts. Example with a budget of 3 and "ab" followed by "e" plus a
        // 2-byte combining accent: there are boundaries at 0, 1 and 2. The accent at offset 3 is
        // no break and passes byte 3, so the result is "ab".
        if (previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
            lastBoundary = pos;
        if (pos + static_cast<std::size_t>(length) > maxBytes)
            break;
        previous = cp;
        if (cp < 0)
            state = 0;
        pos += static_cast<std::size_t>(length);
    }
    // `lastBoundary` is where the cluster that crosses the budget begins.
    return std::string(text.substr(0, lastBoundary));
}

// Goes line by line. A line starting with ``` flips the fence state and is itself skipped. Lines
// inside a fence, empty lines and lines starting with '#' are skipped too. Example:
// "```\ncode\n```\nDone" gives "Done".
std::optional<std::string> oneLine(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    bool inFence = false;
    for (;;) {
        const auto end = rest.find('\n');
        const std::string_view piece = trimBlanks(rest.substr(0, end));
        if (piece.substr(0, 3) == "```") {
            inFence = !inFence;
        } else if (!inFence && !piece.empty() && piece.front() != '#') {
            return graphemePrefix(piece, kHeadlineLength);
        }
        // The last line was reached without a headline, or every line was skipped.
        if (end == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(end + 1);
    }
}

std::optional<std::string> summarize(const Json* input)
{
    // A missing or non-object input has no summary at all, not even JSON.
    if (!input || !input->is_object())
        return std::nullopt;
    for (const auto key : kSummaryKeys) {
        if (auto value = stringMember(input, key))
            return value;
    }
    // A question put to the user reads as its words, not as the tool's JSON; the answers are in
    // the input once the user has given them.
    if (auto questions = answeredQuestions(input, member(input, "answers")))
        return questions;
    // Last resort: the whole input as compact JSON, so an object input always has a summary.
    return dumpJson(*input);
}

// Questions are joined by line feeds. An answer is added only when `answers` is an object whose
// member, keyed by the exact question text, is a string. Example: question "Proceed?" with answers
// {"Proceed?":"Yes"} gives "Proceed? → Yes".
std::optional<std::string> answeredQuestions(const Json* input, const Json* answers)
{
    const auto questions = parseQuestions(input);
    if (!questions)
        return std::nullopt;
    std::string text;
    for (const CVQuestion& question : *questions) {
        if (!text.empty())
            text += '\n';
        text += question.question;
        const Json* answer = answers && answers->is_object() ? member(answers, question.question) : nullptr;
        if (answer && answer->is_string())
            text += " \u2192 " + answer->get<std::string>();
    }
    return text;
}

// A string response is used unless it is empty. For an object, the first non-empty string among
// `kOutputKeys` wins, and then the "text" strings of a "content" array of objects are joined by
// line feeds.
std::optional<std::string> toolOutput(const Json& event)
{
    const Json* response = member(&event, "tool_response");
    if (!response)
        return std::nullopt;
    if (response->is_string()) {
        auto text = response->get<std::string>();
        if (text.empty())
            return std::nullopt;
        return text;
    }
    if (!response->is_object())
        return std::nullopt;
    for (const auto key : kOutputKeys) {
        auto value = stringMember(response, key);
        if (value && !value->empty())
            return value;
    }
    const Json* content = member(response, "content");
    if (!isArrayOfObjects(content))
        return std::nullopt;
    std::string joined;
    bool first = true;
    // Blocks without a string "text" are skipped. If nothing is joined, or all the joined texts
    // are empty, the answer is absent.
    for (const auto& block : *content) {
        auto text = stringMember(&block, "text");
        if (!text)
            continue;
        if (!first)
            joined += '\n';
        joined += *text;
        first = false;
    }
    if (joined.empty())
        return std::nullopt;
    return joined;
}

// The extension is taken from the last path component only, so a dot in a folder name is ignored.
// "shot.JPG" matches, while "notes.txt" and a name with no dot do not.
std::optional<std::string> imagePath(const Json* input)
{
    if (!input || !input->is_object())
        return std::nullopt;
    std::optional<std::string> path = stringMember(input, "file_path");
    if (!path)
        path = stringMember(input, "path");
    if (!path)
        return std::nullopt;
    const std::string_view full = *path;
    const auto slash = full.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? full : full.substr(slash + 1);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const std::string extension = lowerAscii(component.substr(dot + 1));
    if (std::find(kImageExtensions.begin(), kImageExtensions.end(), extension) == kImageExtensions.end())
        return std::nullopt;
    return path;
}

// Elements without a string "question" and options without a string "label" are dropped.
// `multiSelect` is true only for a JSON boolean true.
std::optional<std::vector<CVQuestion>> parseQuestions(const Json* input)
{
    const Json* questions = member(input, "questions");
    if (!isArrayOfObjects(questions))
        return std::nullopt;
    std::vector<CVQuestion> result;
    for (const auto& element : *questions) {
        auto text = stringMember(&element, "question");
        if (!text)
            continue;
        CVQuestion question;
        question.question = std::move(*text);
        question.header = stringMember(&element, "header");
        const Json* multiSelect = member(&element, "multiSelect");
        question.multiSelect = multiSelect && multiSelect->is_boolean() && multiSelect->get<bool>();
        const Json* options = member(&element, "options");
        if (isArrayOfObjects(options)) {
            for (const auto& option : *options) {
                auto label = stringMember(&option, "label");
                if (label)
                    question.options.push_back({std::move(*label), stringMember(&option, "description")});
            }
        }
        result.push_back(std::move(question));
    }
    if (result.empty())
        return std::nullopt;
    return result;
}

// Each element is kept, with its label and with the element itself as compact JSON. An empty array
// gives absent.
std::optional<std::vector<CVSuggestion>> parseSuggestions(const Json& event)
{
    const Json* suggestions = member(&event, "permission_suggestions");
    if (!isArrayOfObjects(suggestions))
        return std::nullopt;
    std::vector<CVSuggestion> result;
    for (const auto& element : *suggestions)
        result.push_back({suggestionLabel(element), dumpJson(element)});
    if (result.empty())
        return std::nullopt;
    return result;
}

// Items without a string "content" are dropped, and a missing status reads "pending". Unlike the
// other parsers, this one answers an empty list rather than absent when no item is kept.
std::optional<std::vector<CVTodo>> parseTodos(const Json* input)
{
    const Json* todos = member(input, "todos");
    if (!isArrayOfObjects(todos))
        return std::nullopt;
    std::vector<CVTodo> result;
    for (const auto& element : *todos) {
        auto content = stringMember(&element, "content");
        if (!content)
            continue;
        result.push_back({std::move(*content), stringMember(&element, "status").value_or("pending")});
    }
    return result;
}

} // namespace corvelle::ToolPayload
