#pragma once

#include "core/base/FileIO.h"
#include "core/base/RegularFile.h"
#include "core/base/Result.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace corvelle
{

/// Caches the parsed value of one small file the user may edit by hand at any time. The file
/// is read and parsed again only when it changed (its modification or change time, size or inode:
/// an edit, a replacement, a change of mode); a missing file, or one that exists but does not
/// read or parse, gives the fallback, which is cached like a parsed value. Safe to use from any
/// thread; one instance per file.
template <typename T> class ConfigCache
{
public:
    /// Turns the file's bytes into a value, or says why they are unusable. May be called from any
    /// thread; must not call back into the same cache.
    using Parse = std::function<Result<T>(std::string_view bytes)>;
    /// Told why a file that exists could not be read or parsed, once per change of the file.
    using OnUnusable = std::function<void(const std::string& problem)>;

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

    ConfigCache(std::filesystem::path path, T fallback, Parse parse, OnUnusable onUnusable = {})
        : m_path(std::move(path))
        , m_fallback(std::move(fallback))
        , m_parse(std::move(parse))
        , m_onUnusable(std::move(onUnusable))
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

        Loaded loaded{m_fallback, stamp.has_value(), std::nullopt};
        if (stamp && stamp->dangling) {
            loaded.problem = "cannot read " + m_path.string() + ": it is a symbolic link to nothing";
        } else if (stamp) {
            auto bytes = RegularFile::read(m_path, kReadFileLimit);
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

        bool operator==(const Stamp& other) const
        {
            return same(mtime, other.mtime) && same(ctime, other.ctime) && device == other.device
                   && inode == other.inode && size == other.size && mode == other.mode && dangling == other.dangling;
        }
        static bool same(const timespec& a, const timespec& b)
        {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        }
    };

    // Follows a symbolic link: an edit of the file it names must be seen.
    std::optional<Stamp> currentStamp() const
    {
        struct stat st
        {
        };
        const bool dangling = ::stat(m_path.c_str(), &st) != 0;
        if (dangling && ::lstat(m_path.c_str(), &st) != 0)
            return std::nullopt;
        return Stamp{st.st_mtim, st.st_ctim, st.st_dev, st.st_ino, st.st_size, st.st_mode, dangling};
    }

    const std::filesystem::path m_path;
    const T m_fallback;
    const Parse m_parse;
    const OnUnusable m_onUnusable;
    std::mutex m_mutex;
    std::optional<Loaded> m_cached;
    std::optional<Stamp> m_stamp;
};

} // namespace corvelle
