#include "core/base/LeftoverTemporaries.h"

#include "core/base/UniqueFd.h"

#include <cctype>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

constexpr std::string_view kMarker = ".tmp-";
// mkstemp's six random letters and digits.
constexpr std::size_t kRandomLength = 6;

bool isTemporaryName(std::string_view name)
{
    // "." + at least one character of the final name + ".tmp-" + six letters or digits.
    if (name.size() < 1 + 1 + kMarker.size() + kRandomLength || name.front() != '.')
        return false;
    const std::string_view random = name.substr(name.size() - kRandomLength);
    for (const char c : random)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return name.substr(name.size() - kRandomLength - kMarker.size(), kMarker.size()) == kMarker;
}

} // namespace

std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder, std::chrono::seconds minimumAge)
{
    UniqueFd dirfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirfd.valid())
        return 0;
    DIR* listing = ::fdopendir(dirfd.get());
    if (!listing)
        return 0;
    // The listing owns the descriptor from here and closes it with closedir.
    const int listed = dirfd.release();
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(minimumAge.count());
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!isTemporaryName(name))
            continue;
        struct stat st = {};
        if (::fstatat(listed, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_mtime > cutoff)
            continue;
        if (::unlinkat(listed, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace corvelle
