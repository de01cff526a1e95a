#pragma once

#include "core/base/FileIO.h"
#include "core/base/RegularFile.h"
#include "core/base/Result.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace corvelle
{

/// Caches the parsed value of one small file the user may edit by hand at any time. The file
/// is read and parsed again only when it changed (its modification or change time, size or inode:
/// an edit, a replacement, a change of mode or owner); a missing file, or one that exists but does not
/// read or parse, gives the fallback, which is cached like a parsed value. "Missing" means only
/// that the folder is there and the file alone is absent: a file that cannot be looked at (its
/// folder cannot be searched, the mount went away, an I/O error) or a folder that was seen and is
/// gone is a problem like a file that does not parse, never read as absent. Safe to use from any
/// thread; one instance per file.
template <typename T> class ConfigCache
{
public:
    /// Turns the file's bytes into a value, or says why they are unusable. May be called from any
    /// thread; must not call back into the same cache.
    using Parse = std::function<Result<T>(std::string_view bytes)>;
    /// Told why a file that exists could not be read or parsed, once per change of the file.
    using OnUnusable = std::function<void(const std::string& problem)>;
    /// Looks up a path's attributes, following symbolic links, as stat(2) does: 0, or the error
    /// number. Tests put faults of the file system in its place.
    using Look = std::function<int(const std::filesystem::path& path, struct stat& attributes)>;

    /// What one look at the file found.
    struct Loaded
    {
        /// The parsed value, or the fallback.
        T value;
        /// Whether something is at the path (a symbolic link is followed).
        bool found = false;
        /// Why what is there does not count: unreadable, or its bytes do not parse.
        std::optional<std::string> problem;
    };

    /// `writers`: who may have written the file for it to count; a file someone else could have
    /// written is a problem like one that does not parse (`RegularFile::open`).
    ConfigCache(std::filesystem::path path,
                T fallback,
                Parse parse,
                OnUnusable onUnusable = {},
                Look look = {},
                RegularFile::Writers writers = RegularFile::Writers::anyone)
        : m_path(std::move(path))
        , m_fallback(std::move(fallback))
        , m_parse(std::move(parse))
        , m_onUnusable(std::move(onUnusable))
        , m_look(look ? std::move(look) : Look(lookUp))
        , m_writers(writers)
    {
    }

    ConfigCache(const ConfigCache&) = delete;
    ConfigCache& operator=(const ConfigCache&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

    /// The file's current value and state. Never fails.
    Loaded read()
    {
        std::lock_guard lock(m_mutex);
        const std::optional<Stamp> stamp = currentStamp();
        if (m_cached && stamp == m_stamp)
            return *m_cached;
        m_stamp = stamp;

        Loaded loaded{m_fallback, stamp.has_value() && stamp->lookError == 0, std::nullopt};
        if (stamp && stamp->lookError == ENOENT) {
            loaded.problem =
                "cannot read " + m_path.string() + ": its folder " + m_path.parent_path().string() + " is gone";
        } else if (stamp && stamp->lookError != 0) {
            loaded.problem =
                "cannot look at " + m_path.string() + ": " + std::system_category().message(stamp->lookError);
        } else if (stamp && stamp->dangling) {
            loaded.problem = "cannot read " + m_path.string() + ": it is a symbolic link to nothing";
        } else if (stamp) {
            auto bytes = RegularFile::read(m_path, kReadFileLimit, m_writers);
            Result<T> parsed = bytes ? m_parse(bytes.value()) : Result<T>(bytes.error());
            if (parsed)
                loaded.value = std::move(parsed).value();
            else
                loaded.problem = parsed.error().message;
        }
        if (loaded.problem && m_onUnusable)
            m_onUnusable(*loaded.problem);
        m_cached = std::move(loaded);
        return *m_cached;
    }

    /// The file's current value. Never fails.
    T get()
    {
        return read().value;
    }

    /// Forgets the cached value so that the next `get()` reads the file again.
    void invalidate()
    {
        std::lock_guard lock(m_mutex);
        m_cached.reset();
        m_stamp.reset();
    }

private:
    struct Stamp
    {
        timespec mtime;
        timespec ctime;
        dev_t device;
        ino_t inode;
        off_t size;
        mode_t mode;
        // Only the link is there: the file it names is missing.
        bool dangling;
        // Why the file could not be looked at (ENOENT: its folder, once seen, is gone); 0 when it was.
        int lookError = 0;

        bool operator==(const Stamp& other) const
        {
            return same(mtime, other.mtime) && same(ctime, other.ctime) && device == other.device
                   && inode == other.inode && size == other.size && mode == other.mode && dangling == other.dangling
                   && lookError == other.lookError;
        }
        static bool same(const timespec& a, const timespec& b)
        {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        }
    };

    static int lookUp(const std::filesystem::path& path, struct stat& attributes)
    {
        return ::stat(path.c_str(), &attributes) == 0 ? 0 : errno;
    }

    static Stamp failedLook(int error)
    {
        return Stamp{{}, {}, 0, 0, 0, 0, false, error};
    }

    // Follows a symbolic link: an edit of the file it names must be seen. None only when the file
    // is absent from a folder that is there (or that was never there while this cache looked):
    // every other failure to look is a stamp of its own, so the fallback never stands in for a
    // file that may well be there.
    std::optional<Stamp> currentStamp()
    {
        struct stat st
        {
        };
        const int error = m_look(m_path, st);
        if (error == 0) {
            m_folderSeen = true;
            return Stamp{st.st_mtim, st.st_ctim, st.st_dev, st.st_ino, st.st_size, st.st_mode, false};
        }
        if (error != ENOENT)
            return failedLook(error);
        if (::lstat(m_path.c_str(), &st) == 0) {
            m_folderSeen = true;
            return Stamp{st.st_mtim, st.st_ctim, st.st_dev, st.st_ino, st.st_size, st.st_mode, true};
        }
        struct stat folder
        {
        };
        const int folderError = m_look(m_path.parent_path(), folder);
        if (folderError == 0 && S_ISDIR(folder.st_mode)) {
            m_folderSeen = true;
            return std::nullopt;
        }
        if (folderError == ENOENT)
            return m_folderSeen ? std::optional<Stamp>(failedLook(ENOENT)) : std::nullopt;
        return failedLook(folderError == 0 ? ENOTDIR : folderError);
    }

    const std::filesystem::path m_path;
    const T m_fallback;
    const Parse m_parse;
    const OnUnusable m_onUnusable;
    const Look m_look;
    const RegularFile::Writers m_writers;
    std::mutex m_mutex;
    // Whether the file's folder was ever seen: once it was, its absence is no longer "no file".
    bool m_folderSeen = false;
    std::optional<Loaded> m_cached;
    std::optional<Stamp> m_stamp;
};

} // namespace corvelle
