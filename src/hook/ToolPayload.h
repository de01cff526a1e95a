#pragma once

#include "core/base/Json.h"
#include "core/protocol/CVQuestion.h"
#include "core/protocol/CVSuggestion.h"
#include "core/protocol/CVTodo.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle::ToolPayload
{

/// The first line of `text` worth showing as a headline: code fences, headings and empty lines are
/// passed over; the line is trimmed of blanks and tabs (and a trailing carriage return) and cut to
/// 120 characters.
std::optional<std::string> oneLine(const std::optional<std::string>& text);

/// The tool call in one value: the first string among "command", "file_path", "path", "url",
/// "pattern", else the questions put to the user as `answeredQuestions` writes them, else the
/// whole input as compact JSON.
std::optional<std::string> summarize(const Json* input);

/// The questions of `input` one a line, each followed by " \u2192 " and its answer where `answers`
/// (an object keyed by the question's text) holds text for it; absent when `input` asks nothing.
std::optional<std::string> answeredQuestions(const Json* input, const Json* answers);

/// The tool's output text from the event's "tool_response".
std::optional<std::string> toolOutput(const Json& event);

/// The path the input names ("file_path", else "path") when it is an image file.
std::optional<std::string> imagePath(const Json* input);

/// The agent's questions from the input's "questions"; absent when none is usable.
std::optional<std::vector<CVQuestion>> parseQuestions(const Json* input);

/// The permission updates the agent offers ("permission_suggestions" of the event), labelled.
std::optional<std::vector<CVSuggestion>> parseSuggestions(const Json& event);

/// The agent's to-do list from the input's "todos"; an empty array gives an empty list.
std::optional<std::vector<CVTodo>> parseTodos(const Json* input);

// Small readers shared by the hook's parsing code.

/// True for an array whose every element is an object.
bool isArrayOfObjects(const Json* value);

/// The longest prefix of `text` of at most `maxBytes` bytes that ends on a character boundary
/// (grapheme cluster).
std::string cutToBytes(std::string_view text, std::size_t maxBytes);

} // namespace corvelle::ToolPayload
