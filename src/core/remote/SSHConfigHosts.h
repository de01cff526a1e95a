#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// The Host aliases of the user's SSH configuration (`~/.ssh/config` and the files its Include
/// lines name), offered as remotes to add.
namespace corvelle::SSHConfigHosts
{

/// The aliases under the current home folder.
std::vector<std::string> aliases();

/// The aliases of `<home>/.ssh/config`, in the order first met, each once, includes expanded
/// where they stand (one level deep). Patterns and negations ("*", "?", "!") are skipped; a line
/// ends at the first word that begins with "#", as ssh reads it. A missing, unreadable or
/// non-UTF-8 file adds nothing.
std::vector<std::string> aliases(const std::filesystem::path& home);

} // namespace corvelle::SSHConfigHosts
