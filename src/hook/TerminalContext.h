#pragma once

#include "core/terminal/ProcessAncestry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvelle::TerminalContext
{

/// The branch and the uncommitted-changes flag of a repository's top folder.
struct GitState
{
    std::optional<std::string> branch;
    std::optional<bool> dirty;

    bool operator==(const GitState&) const = default;
};

/// The terminal's display name and the identifier variables of its session.
struct Terminal
{
    std::optional<std::string> name;
    std::map<std::string, std::string> meta;
};

/// How long one git run may take before it is stopped.
inline constexpr double kGitTimeLimitSeconds = 3.0;

/// Git state of `folder` when it is itself the top of a repository with a ".git" folder;
/// tracked changes only.
GitState gitInfo(const std::optional<std::string>& folder);

/// [files changed, lines added, lines removed] of the work tree against HEAD; absent for a clean
/// tree or a folder without ".git".
std::optional<std::vector<std::int64_t>> diffStat(const std::optional<std::string>& folder);

/// The terminal named by the environment, else by the nearest known terminal among the ancestors.
Terminal detectTerminal(const std::map<std::string, std::string>& environment);

/// The first controlling terminal among the six nearest ancestors (without "/dev/").
std::optional<std::string> ttyName();

/// The hook's parent and its ancestors (up to 8, nearest first), read once per run.
const std::vector<ProcessAncestry::Entry>& ancestry();

/// Runs `program` (an absolute path) with `arguments`, standard input and error on the null device,
/// and answers its standard output decoded as UTF-8 and trimmed. Absent when it cannot be started,
/// does not finish within `timeoutSeconds` (it is then terminated, and killed 50 ms later), or
/// writes something that is not UTF-8.
std::optional<std::string> shell(const std::string& program,
                                 const std::vector<std::string>& arguments,
                                 double timeoutSeconds = kGitTimeLimitSeconds);

} // namespace corvelle::TerminalContext
