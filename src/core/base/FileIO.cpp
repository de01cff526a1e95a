#include "core/base/FileIO.h"

#include "core/base/RegularFile.h"
#include "core/base/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace fs = std::filesystem;

namespace
{

Error errnoError(const std::string& what, int code)
{
    return Error{code, what + ": " + std::strerror(code)};
}

bool writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes)
{
    auto content = RegularFile::read(path, maxBytes);
    if (!content)
        return std::nullopt;
    return std::move(content).value();
}

fs::path resolveSymlinks(const fs::path& path)
{
    fs::path current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st
        {
        };
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return current;
        fs::path next(std::string(target.data(), static_cast<std::size_t>(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

Result<void> writeFileAtomic(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options)
{
    const fs::path target = options.followLinks ? resolveSymlinks(path) : path;
    mode_t mode = options.mode;
    struct stat st
    {
    };
    if (options.keepExistingMode && ::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid())
        return errnoError("cannot create a temporary file beside " + target.string(), errno);

    auto fail = [&](const std::string& what) {
        const int code = errno;
        fd.reset();
        ::unlink(pattern.c_str());
        return errnoError(what + " " + target.string(), code);
    };
    if (::fchmod(fd.get(), mode) != 0)
        return fail("cannot set the mode of");
    if (!writeAll(fd.get(), bytes))
        return fail("cannot write");
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush");
    if (fd.close() != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        return errnoError("cannot close " + target.string(), code);
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(pattern.c_str());
        return errnoError("cannot replace " + target.string(), code);
    }
    if (const UniqueFd dirfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirfd.valid())
        ::fsync(dirfd.get());
    return {};
}

Result<void> appendToFile(const fs::path& path, std::string_view bytes, mode_t newFileMode)
{
    // Non-blocking: a named pipe put at the path would otherwise hold the open until a reader comes.
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, newFileMode));
    if (!fd.valid())
        return errnoError("cannot open " + path.string(), errno);
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error{EINVAL, "cannot append to " + path.string() + ": not a regular file"};
    if (!writeAll(fd.get(), bytes)) {
        const int code = errno;
        return errnoError("cannot append to " + path.string(), code);
    }
    return {};
}

Result<void> ensureDirectory(const fs::path& path, mode_t mode)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return Error{ec.value(), "cannot create " + path.string() + ": " + ec.message()};
    if (::chmod(path.c_str(), mode) != 0)
        return errnoError("cannot set the mode of " + path.string(), errno);
    return {};
}

} // namespace corvelle
