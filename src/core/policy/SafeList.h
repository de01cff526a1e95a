#pragma once

#include <filesystem>
#include <optional>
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

/// What "safelist.json" holds now.
struct Stored
{
    /// The list; the defaults for a missing file, empty for one that cannot be used.
    std::vector<std::string> patterns;
    /// Whether something is at the path; false too when the path could not be looked at.
    bool found = false;
    /// Why what is there cannot be used (it does not read, is not JSON, or not a list of texts; or
    /// someone but the user could have written it: see `RegularFile::Writers::user`), in words
    /// for the user.
    std::optional<std::string> problem;
    bool operator==(const Stored&) const = default;
};

/// Reads the file. A missing one gets the defaults written to it. One that exists but cannot be
/// used covers nothing until it reads: it is left untouched (it may be the user's edit in
/// progress), never replaced by the defaults, and logged once per change of it.
Stored read();

/// The current list (`read().patterns`).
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
