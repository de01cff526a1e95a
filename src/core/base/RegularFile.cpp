#include "core/base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

Error notRegular(const std::filesystem::path& path, mode_t mode)
{
    return Error{S_ISDIR(mode) ? EISDIR : EINVAL, "cannot read " + path.string() + ": it is " + kindOf(mode)};
}

Error errnoError(const std::filesystem::path& path, int code)
{
    return Error{code, "cannot read " + path.string() + ": " + std::strerror(code)};
}

} // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path)
{
    // Looked at before opening, so a device is not even opened (opening some has effects of its
    // own); the check on the open descriptor below closes the gap between the two.
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return errnoError(path, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(path, info.st_mode);

    // Non-blocking: opening a named pipe for reading otherwise waits for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        return errnoError(path, errno);
    if (::fstat(fd.get(), &info) != 0)
        return errnoError(path, errno);
    if (!S_ISREG(info.st_mode))
        return notRegular(path, info.st_mode);
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

Result<RegularFile> RegularFile::openOwn(const std::filesystem::path& path, int flags, mode_t mode)
{
    const auto refused = [&path](int code, const std::string& why) {
        return Error{code, "cannot write " + path.string() + ": " + why};
    };
    // Non-blocking: opening a named pipe for writing otherwise waits for a reader, and a write
    // into one without a reader waits for ever.
    UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    if (!fd.valid()) {
        const int code = errno;
        if (code == ELOOP)
            return refused(code, "it is a symbolic link");
        if (code == ENXIO)
            return refused(code, "it is a named pipe");
        return refused(code, std::strerror(code));
    }
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0)
        return refused(errno, std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return refused(S_ISDIR(info.st_mode) ? EISDIR : ENXIO, std::string("it is ") + kindOf(info.st_mode));
    if (info.st_uid != ::geteuid())
        return refused(EPERM, "it belongs to another user");
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

Result<std::string> RegularFile::read(const std::filesystem::path& path, std::size_t maxBytes)
{
    auto file = open(path);
    if (!file)
        return file.error();
    const Error tooLarge{EFBIG,
                         "cannot read " + path.string() + ": larger than " + std::to_string(maxBytes) + " bytes"};
    if (file.value().size > maxBytes)
        return tooLarge;
    // One byte past the cap tells a file that grew meanwhile from one that ends at it.
    const std::size_t limit = maxBytes < SIZE_MAX ? maxBytes + 1 : maxBytes;
    auto content = file.value().readUpTo(limit);
    if (!content)
        return Error{content.error().code, "cannot read " + path.string() + ": " + content.error().message};
    if (content.value().size() > maxBytes)
        return tooLarge;
    return content;
}

Result<std::string> RegularFile::readUpTo(std::size_t limit) const
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::min<std::size_t>(limit, 1 << 24))));
    char buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        const ssize_t got = ::read(fd.get(), buffer, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            return Error{code, std::strerror(code)};
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace corvelle
