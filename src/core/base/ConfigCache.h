#pragma once

#include "core/base/FileIO.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace corvelle
{

/// Caches the parsed value of one small file the user may edit by hand at any time. The file
/// is read and parsed again only when its modification time changes; a missing, unreadable or
/// unparsable file gives the fallback, which is cached like a parsed value. Safe to use from
/// any thread; one instance per file.
template <typename T> class ConfigCache
{
public:
    /// Turns the file's bytes into a value, or nothing when they are unusable. May be called
    /// from any thread; must not call back into the same cache.
    using Parse = std::function<std::optional<T>(std::string_view bytes)>;
    /// Told when a file that exists could not be read or parsed, once per modification time.
    using OnUnusable = std::function<void()>;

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

    /// The file's current value. Never fails.
    T get()
    {
        std::lock_guard lock(m_mutex);
        const std::optional<timespec> mtime = modificationTime();
        if (m_cached && sameTime(mtime, m_mtime))
            return *m_cached;
        m_mtime = mtime;

        std::optional<T> parsed;
        if (const auto bytes = readFile(m_path))
            parsed = m_parse(*bytes);
        if (!parsed && mtime && m_onUnusable)
            m_onUnusable();
        m_cached = parsed ? std::move(parsed) : std::optional<T>(m_fallback);
        return *m_cached;
    }

    /// Forgets the cached value so that the next `get()` reads the file again.
    void invalidate()
    {
        std::lock_guard lock(m_mutex);
        m_cached.reset();
        m_mtime.reset();
    }

private:
    // Follows a symbolic link: an edit of the file it names must be seen.
    std::optional<timespec> modificationTime() const
    {
        struct stat st
        {
        };
        if (::stat(m_path.c_str(), &st) != 0)
            return std::nullopt;
        return st.st_mtim;
    }

    static bool sameTime(const std::optional<timespec>& a, const std::optional<timespec>& b)
    {
        if (!a || !b)
            return !a && !b;
        return a->tv_sec == b->tv_sec && a->tv_nsec == b->tv_nsec;
    }

    const std::filesystem::path m_path;
    const T m_fallback;
    const Parse m_parse;
    const OnUnusable m_onUnusable;
    std::mutex m_mutex;
    std::optional<T> m_cached;
    std::optional<timespec> m_mtime;
};

} // namespace corvelle
