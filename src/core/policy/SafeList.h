#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// The user's list of shell command prefixes that may be approved without asking, kept in
/// "safelist.json" in the data folder.
namespace corvelle::SafeList
{

/// The path of "safelist.json" under the current home folder.
std::filesystem::path url();

/// "git status", "git diff", "git log", "ls", "pwd", "which".
const std::vector<std::string>& defaults();

/// The current list. A missing file gets the defaults written to it; a file that exists but
/// does not read as a list of texts is left untouched (it may be the user's edit in progress)
/// and the defaults are answered in its place.
std::vector<std::string> patterns();

/// Writes the list as "safelist.json" (compact JSON) and makes the next `patterns()` read the
/// file again. Failures are ignored; the data folder is not created.
void save(const std::vector<std::string>& patterns);

/// Whether the command, trimmed, equals a pattern or starts with a pattern followed by one blank.
/// A command holding any shell metacharacter (& ; | ` $( > < line feed, carriage return, NUL,
/// backslash) is never covered, nor is an empty one. "git diff" and "git log" do not cover a
/// command that mentions --output or --ext-diff, which write files or run programs. A git pattern
/// covers no command holding a quote, "$", a backslash, a backtick, a brace, a glob character or
/// a parenthesis, with which the shell could spell those options so that no check sees them.
bool matches(std::string_view command, const std::vector<std::string>& patterns);

} // namespace corvelle::SafeList
