/*
 * Tracks which record files failed their last write, with a short reason for each, under one mutex
 * shared by writers on any thread. Each tried call updates the failing set. Only when the set or a
 * reason changes does it call the Changed callback, and it does so after releasing the lock.
 * reason picks the file that has failed longest, using a try counter as a clock. plainReason turns
 * system error codes into a sentence naming the file or its folder, with the home folder shown as
 * "~".
 */
#include "core/records/UnsavedRecords.h"

#include "core/base/Home.h"

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

// The reason without the paths a writer puts around it: the line has room for a few words.
std::string shortReason(const Error& error)
{
    // A positive code is an errno value, whose system text is short and holds no path.
    if (error.code > 0)
        return std::system_category().message(error.code);
    return error.message.empty() ? std::string("the write failed") : error.message;
}

// A path as the user would type it: the home folder as "~".
std::string shownPath(const std::filesystem::path& path, const std::filesystem::path& home)
{
    const std::filesystem::path plain = path.lexically_normal();
    if (!home.empty()) {
        // With home /home/u, the path /home/u/.corvelle/data gives "~/.corvelle/data" and /home/u
        // gives "~". The path /tmp/x gives a relative path starting with "..", so it is shown as
        // it is.
        const std::filesystem::path inside = plain.lexically_relative(home.lexically_normal());
        if (!inside.empty() && *inside.begin() != "..")
            return inside == "." ? std::string("~") : "~/" + inside.string();
    }
    return plain.string();
}

} // namespace

std::string
UnsavedRecords::plainReason(const Error& error, const std::filesystem::path& path, const std::filesystem::path& home)
{
    // Without a path or an errno value there is nothing specific to name, so the short reason is
    // used.
    if (path.empty() || error.code <= 0)
        return shortReason(error);
    const std::string file = shownPath(path, home);
    const std::string folder = shownPath(path.parent_path(), home);
    // What the user can look at and mend: the file or the folder the write needs, and what is
    // wrong with it.
    switch (error.code) {
    case EISDIR:
        return file + " is a folder, not a file";
    case ELOOP:
        return file + " is a link, not a file";
    case ENXIO:
        return file + " is not a regular file";
    case ENOTDIR:
        return "a file stands where the folder " + folder + " should be";
    case ENOENT:
        return "the folder " + folder + " is missing";
    case EACCES:
    case EPERM:
        return "no permission to write in " + folder;
    case EROFS:
        return folder + " is on a read-only disk";
    case ENOSPC:
    case EDQUOT:
        return "the disk holding " + folder + " is full";
    default:
        return shortReason(error);
    }
}

UnsavedRecords::UnsavedRecords(Changed changed)
    : m_changed(std::move(changed))
{
}

void UnsavedRecords::tried(const std::string& file, const Result<void>& outcome, const std::filesystem::path& path)
{
    // The reason and the home folder are worked out before the lock is taken, which keeps the
    // locked part short.
    const std::string reason = outcome ? std::string() : plainReason(outcome.error(), path, homeFolder());
    bool changed = false;
    {
        std::lock_guard lock(m_lock);
        ++m_tries;
        if (outcome) {
            changed = m_failing.erase(file) > 0;
        } else {
            // try_emplace keeps the first since value through repeated failures, so the file
            // failing longest stays oldest; only its reason is refreshed.
            auto [at, added] = m_failing.try_emplace(file, Failing{reason, m_tries});
            changed = added || at->second.reason != reason;
            at->second.reason = reason;
        }
    }
    // Called outside the lock, so the callback may call any, reason or files without deadlocking
    // on the non-recursive mutex.
    if (changed && m_changed)
        m_changed();
}

bool UnsavedRecords::any() const
{
    std::lock_guard lock(m_lock);
    return !m_failing.empty();
}

std::optional<std::string> UnsavedRecords::reason() const
{
    std::lock_guard lock(m_lock);
    const Failing* oldest = nullptr;
    // The since values are distinct, since each is taken from m_tries right after its own
    // increment.
    for (const auto& [file, failing] : m_failing) {
        if (!oldest || failing.since < oldest->since)
            oldest = &failing;
    }
    return oldest ? std::optional<std::string>(oldest->reason) : std::nullopt;
}

std::vector<std::string> UnsavedRecords::files() const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> names;
    for (const auto& [file, failing] : m_failing)
        names.push_back(file);
    return names;
}

std::string UnsavedRecords::line(const std::string& reason)
{
    return "Not saved: " + reason + " \u2014 kept in memory, retrying";
}

} // namespace corvelle
