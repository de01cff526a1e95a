#pragma once

#include "core/base/Result.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// Which of the application's record files (the timeline, the sessions, the statistics, the
/// archive) could not be written at their last try, and why: the line the panel and the status
/// menu show while saves fail, and what quitting must tell the user. Writers on any thread report
/// every try of a file; the records themselves stay with their owners, in memory, until a try
/// succeeds. Thread-safe.
class UnsavedRecords
{
public:
    /// Told, on the reporting thread and outside the lock, whenever the failing files or their
    /// reasons change; never for a try that changes nothing.
    using Changed = std::function<void()>;

    explicit UnsavedRecords(Changed changed = {});
    UnsavedRecords(const UnsavedRecords&) = delete;
    UnsavedRecords& operator=(const UnsavedRecords&) = delete;

    /// One try of writing `file` (a name, shown to the user), and how it went; `path`, where the
    /// writer knows it, is the file's place on disk, which a failure's reason names.
    void tried(const std::string& file, const Result<void>& outcome, const std::filesystem::path& path = {});

    /// Whether any file's last try failed.
    bool any() const;
    /// The reason in a few words (`plainReason`), of the file that has failed longest; none
    /// while every file saves.
    std::optional<std::string> reason() const;
    /// The failing files' names, in name order.
    std::vector<std::string> files() const;

    /// The one line the panel and the status menu show for `reason()`.
    static std::string line(const std::string& reason);

    /// A failed write of the file at `path` in words that say what stands in the way and where,
    /// the home folder `home` written as "~": "~/.corvelle/data/sessions.json is a folder, not a
    /// file", "the disk holding ~/.corvelle/data is full". An error without a system code, or
    /// one without a plainer form, or without a path, reads as the system's own text.
    static std::string
    plainReason(const Error& error, const std::filesystem::path& path, const std::filesystem::path& home);

private:
    const Changed m_changed;
    mutable std::mutex m_lock;
    // Guarded by m_lock: each failing file, with its reason and the order it began failing in.
    struct Failing
    {
        std::string reason;
        unsigned long since = 0;
    };
    std::map<std::string, Failing> m_failing;
    unsigned long m_tries = 0;
};

} // namespace corvelle
