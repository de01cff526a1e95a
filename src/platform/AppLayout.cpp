/*
 * Derives the application bundle and the paths inside it from an executable path. That path is the
 * override from setExecutableOverride when present, otherwise the target of /proc/self/exe. The
 * mutex guards only the override, and every query reads it afresh, so a new override applies to
 * the next call. bundleOf then climbs two folders to reach the bundle.
 */
#include "platform/AppLayout.h"

#include <mutex>
#include <system_error>

namespace corvelle::AppLayout
{
namespace
{

std::mutex g_mutex;
std::optional<std::filesystem::path> g_executable;

std::filesystem::path runningExecutable()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An unreadable link gives an empty path, which bundleOf turns into no bundle.
    return ec ? std::filesystem::path() : path;
}

} // namespace

std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable)
{
    const auto macos = executable.parent_path();
    const auto contents = macos.parent_path();
    // E.g. "/opt/Corvelle.app/Contents/MacOS/Corvelle" gives "/opt/Corvelle.app"; the bundle
    // folder's own name is not checked.
    if (executable.empty() || macos.filename() != "MacOS" || contents.filename() != "Contents")
        return std::nullopt;
    return contents.parent_path();
}

std::optional<std::filesystem::path> bundle()
{
    std::optional<std::filesystem::path> executable;
    {
        std::lock_guard lock(g_mutex);
        // The override is copied under the lock so the link read and path checks run unlocked.
        executable = g_executable;
    }
    return bundleOf(executable ? *executable : runningExecutable());
}

std::optional<std::filesystem::path> resources()
{
    const auto root = bundle();
    return root ? std::optional(*root / "Contents" / "Resources") : std::nullopt;
}

std::optional<std::filesystem::path> hookProgram()
{
    const auto root = bundle();
    return root ? std::optional(*root / "Contents" / "Helpers" / "corvelle-hook") : std::nullopt;
}

std::optional<std::filesystem::path> commandLineTool()
{
    const auto root = bundle();
    return root ? std::optional(*root / "Contents" / "Helpers" / "corvelle") : std::nullopt;
}

void setExecutableOverride(std::optional<std::filesystem::path> executable)
{
    std::lock_guard lock(g_mutex);
    g_executable = std::move(executable);
}

} // namespace corvelle::AppLayout
