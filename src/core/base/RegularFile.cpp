#include "core/base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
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

// Who besides the user could have written a file with these attributes, with and without an
// object ("anyone can write it (mode 0666)", "… which anyone can write (mode 0666)"); none when
// nobody could.
struct OtherWriters
{
    std::string withIt;
    std::string withWhich;
};

std::optional<OtherWriters> otherWriters(const struct stat& info)
{
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        const std::string owner = "belongs to another user (uid " + std::to_string(info.st_uid) + ")";
        return OtherWriters{"it " + owner, owner};
    }
    char mode[16];
    std::snprintf(mode, sizeof mode, " (mode %04o)", static_cast<unsigned>(info.st_mode & 07777));
    const char* who = (info.st_mode & S_IWOTH) ? "anyone" : (info.st_mode & S_IWGRP) ? "its group" : nullptr;
    if (!who)
        return std::nullopt;
    return OtherWriters{std::string(who) + " can write it" + mode, std::string(who) + " can write" + mode};
}

} // namespace

Result<RegularFile> RegularFile::open(const std::filesystem::path& path, Writers writers)
{
    auto file = open(path);
    if (!file || writers == Writers::anyone)
        return file;
    // The attributes of what was opened: a link is judged by the file it leads to, and a file
    // replaced after the look by the one now open.
    struct stat info
    {
    };
    if (::fstat(file.value().fd.get(), &info) != 0)
        return errnoError(path, errno);
    const auto others = otherWriters(info);
    if (!others)
        return file;
    std::string why = others->withIt;
    struct stat link
    {
    };
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const auto target = std::filesystem::canonical(path, ec);
        why = "it leads to " + (ec ? std::string("a file") : target.string()) + ", which " + others->withWhich;
    }
    return Error{EPERM, "cannot trust " + path.string() + ": " + why};
}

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
    return read(path, maxBytes, Writers::anyone);
}

Result<std::string> RegularFile::read(const std::filesystem::path& path, std::size_t maxBytes, Writers writers)
{
    auto file = open(path, writers);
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
