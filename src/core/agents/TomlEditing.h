#pragma once

#include "core/agents/TomlLines.h"

#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

/// Line helpers shared by the editors of TOML configurations (Codex, Kimi Code).
namespace corvelle::TomlEditing
{

/// Appends every line of one statement.
void appendLines(std::vector<std::string>& out, const TomlLines& toml, const TomlLines::Statement& statement);
/// False for a text with a character beyond ASCII outside its strings and comments (which TOML
/// does not allow), or after a backslash in a multi-line basic string: the parser must never
/// see such a text, as its white-space check is undefined for many of those characters.
bool parserCanRead(std::string_view text);

/// The text as a TOML table; absent when it does not parse or the parser cannot read it safely.
std::optional<toml::table> parsedToml(std::string_view text);

/// A configuration as it was before an edit (an empty table when there was no file) and after.
struct ParsedEdit
{
    toml::table before;
    toml::table after;
};
/// Both sides of an edit parsed; absent when either does not parse.
std::optional<ParsedEdit> parsedEdit(const std::optional<std::string>& before, std::string_view after);

} // namespace corvelle::TomlEditing
