/*
 * Finds the home folder: a non-empty HOME, else the real user's password entry, else "/".
 */
#include "core/base/Home.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{

std::filesystem::path homeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    // A fixed buffer, so an entry too large for it falls through to "/".
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/";
}

} // namespace corvelle
