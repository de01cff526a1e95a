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

std::string joinLines(const std::vector<std::string>& lines);
std::string trimBlanks(std::string_view text);
/// Appends every line of one statement.
void appendLines(std::vector<std::string>& out, const TomlLines& toml, const TomlLines::Statement& statement);
/// The text as a TOML table; absent when it does not parse.
std::optional<toml::table> parsedToml(std::string_view text);

} // namespace corvelle::TomlEditing
