#include "core/base/LeftoverTemporaries.h"

#include "core/base/FileIO.h"
#include "core/base/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{

std::size_t removeLeftoverTemporaries(const std::filesystem::path& folder)
{
    UniqueFd dirfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirfd.valid())
        return 0;
    DIR* listing = ::fdopendir(dirfd.get());
    if (!listing)
        return 0;
    // The listing owns the descriptor from here and closes it with closedir.
    const int listed = dirfd.release();
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (!isAtomicTemporaryName(std::string_view(entry->d_name)))
            continue;
        // Non-blocking and without following: a pipe or a link with the name is never ours.
        const UniqueFd file(::openat(listed, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st = {};
        if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Held: its writer is still at work. Taken: removed while held, so a writer that made the
        // file just now and locks it next finds it gone and makes another.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        struct stat named = {};
        if (::fstatat(listed, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != st.st_ino
            || named.st_dev != st.st_dev)
            continue;
        if (::unlinkat(listed, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing);
    return removed;
}

} // namespace corvelle
