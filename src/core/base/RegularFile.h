#pragma once

#include "core/base/Result.h"
#include "core/base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace corvelle
{

/// A regular file open for reading, with the size it had when it was opened.
///
/// Agents and users can put a named pipe, a device or a socket at any path we read (a session
/// log, an agent's settings file, a repository's ".git/HEAD"); opening or reading one of those
/// can wait for ever or never end. Every read of such a path goes through `open` or `read`: the
/// open never blocks and anything but a regular file is refused with the reason.
struct RegularFile
{
    UniqueFd fd;
    std::uint64_t size = 0;

    /// Opens the regular file at `path` (symbolic links are followed). A missing path (ENOENT), a
    /// folder (EISDIR) and a named pipe, device or socket (EINVAL) are errors saying which.
    static Result<RegularFile> open(const std::filesystem::path& path);

    /// Opens a file of this user's own at `path` for writing, with `flags` (`O_WRONLY` or `O_RDWR`,
    /// `O_APPEND`, `O_CREAT`: a new file gets `mode`). The open never follows a link (ELOOP) and never blocks;
    /// anything but a regular file (a folder: EISDIR; a named pipe, device or socket: ENXIO) and
    /// a file of another user (EPERM) is refused with the reason.
    static Result<RegularFile> openOwn(const std::filesystem::path& path, int flags, mode_t mode = 0600);

    /// The whole content of the regular file at `path`. A file longer than `maxBytes` is an error
    /// (EFBIG); nothing past the cap is read.
    static Result<std::string> read(const std::filesystem::path& path, std::size_t maxBytes);

    /// Reads from the current offset until the end of the file or `limit` bytes.
    Result<std::string> readUpTo(std::size_t limit) const;

    /// Who may have written a file for what it holds to count.
    enum class Writers
    {
        /// Whoever wrote it: the file is read as it is (`open`, `read`).
        anyone,
        /// Only the user: the file (the one a symbolic link leads to, when it is one) is owned by
        /// the user or by root and is writable by neither its group nor others. A file that
        /// decides what runs without asking must not be one another account, or a program running
        /// as another account, could have changed.
        user,
    };

    /// As `open`, and with `Writers::user` a file that someone but the user could have written is
    /// an error (EPERM) saying who could, naming the file a link leads to.
    static Result<RegularFile> open(const std::filesystem::path& path, Writers writers);

    /// As `read`, with the same check of who could have written the file as `open(path, writers)`.
    static Result<std::string> read(const std::filesystem::path& path, std::size_t maxBytes, Writers writers);
};

} // namespace corvelle
