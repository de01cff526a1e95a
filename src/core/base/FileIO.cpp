/*
 * File helpers over POSIX calls. An atomic write creates a temporary file beside the target
 * through lockedTemporary, writes it, flushes it, renames it over the target and flushes the
 * folder; the temporary stays locked until the rename, so a clean-up that meets a name
 * isAtomicTemporaryName accepts can tell a live temporary from an abandoned one. Reading goes
 * through RegularFile; appending and folder creation call the system directly.
 */
#include "core/base/FileIO.h"

#include "core/base/RegularFile.h"
#include "core/base/UniqueFd.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace fs = std::filesystem;

namespace
{

// Callers pass a saved errno, since building the message can run calls that change it.
Error errnoError(const std::string& what, int code)
{
    return Error{code, what + ": " + std::strerror(code)};
}

bool writeAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped; EINTR is
    // retried and any other error returns false with errno still set. Empty input returns true at
    // once.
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

constexpr std::string_view kTemporaryMarker = ".tmp-";
// mkstemp's six random letters and digits.
constexpr std::size_t kRandomLength = 6;

// A temporary file of ours, created and locked. A cleaner that removed the file between its
// creation and the lock (the lock was free then) leaves this writer an unlinked file: it tries
// again with a new name.
Result<UniqueFd> lockedTemporary(std::string& name, const std::string& pattern)
{
    for (;;) {
        // mkostemp fills the Xs in place, so each try starts again from the pattern.
        name = pattern;
        UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (!fd.valid())
            return errnoError("cannot create a temporary file", errno);
        int locked = 0;
        do
            locked = ::flock(fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        struct stat st
        {
        };
        if (locked != 0 || ::fstat(fd.get(), &st) != 0)
            return errnoError("cannot lock a temporary file", errno);
        // A link count of 0 means the file was unlinked before the lock was taken; it is closed as
        // `fd` goes out of scope and a new name is tried.
        if (st.st_nlink > 0)
            return fd;
    }
}

} // namespace

Result<UniqueFd> createTemporaryBeside(const std::filesystem::path& target, std::string& name)
{
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    return lockedTemporary(name, (folder / atomicTemporaryPattern(target.filename().string())).string());
}

std::string atomicTemporaryPattern(const std::string& target)
{
    // Example: "settings.json" gives ".settings.json.tmp-XXXXXX".
    return "." + target + std::string(kTemporaryMarker) + std::string(kRandomLength, 'X');
}

bool isAtomicTemporaryName(std::string_view name)
{
    // "." + at least one character of the final name + ".tmp-" + six letters or digits.
    if (name.size() < 1 + 1 + kTemporaryMarker.size() + kRandomLength || name.front() != '.')
        return false;
    // The shortest accepted name has 13 characters, such as ".a.tmp-Ab12cd".
    const std::string_view random = name.substr(name.size() - kRandomLength);
    for (const char c : random)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return name.substr(name.size() - kRandomLength - kTemporaryMarker.size(), kTemporaryMarker.size())
           == kTemporaryMarker;
}

std::optional<std::string> readFile(const fs::path& path, std::size_t maxBytes)
{
    // The reason for the failure is dropped; only absence is reported.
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
        // Stops at the first path that is no link or that does not exist, so a missing final file
        // is returned as it is.
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // A link's size is the length of its target; 4096 is used when it reports 0.
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n < 0)
            return current;
        fs::path next(std::string(target.data(), static_cast<std::size_t>(n)));
        // A relative target is taken from the link's own folder.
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
    std::string pattern;
    auto created = lockedTemporary(pattern, (folder / atomicTemporaryPattern(target.filename().string())).string());
    if (!created)
        return Error{created.error().code, created.error().message + " beside " + target.string()};
    UniqueFd fd = std::move(created).value();

    auto fail = [&](const std::string& what) {
        // errno is saved first: closing and unlinking may change it, and the temporary is removed
        // on every failure.
        const int code = errno;
        fd.reset();
        ::unlink(pattern.c_str());
        return errnoError(what + " " + target.string(), code);
    };
    // Needed because mkostemp creates the file with mode 0600.
    if (::fchmod(fd.get(), mode) != 0)
        return fail("cannot set the mode of");
    if (!writeAll(fd.get(), bytes))
        return fail("cannot write");
    // Flushed before the rename, so after a crash the name does not point at data that was never
    // written.
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush");
    // Renamed while still locked, so a clean-up never takes a file its writer is about to rename.
    if (::rename(pattern.c_str(), target.c_str()) != 0)
        return fail("cannot replace");
    // Closing releases the lock only after the file has its final name.
    fd.reset();
    // Flushes the folder so the rename itself lasts; a failure here is ignored.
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
    // Refuses a pipe, device or folder after opening it without blocking.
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
    // The mode is set on the last folder even when it existed, never on parents created with it.
    if (::chmod(path.c_str(), mode) != 0)
        return errnoError("cannot set the mode of " + path.string(), errno);
    return {};
}

} // namespace corvelle
