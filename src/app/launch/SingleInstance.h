#pragma once

#include "core/base/Result.h"
#include "core/base/UniqueFd.h"

#include <chrono>
#include <filesystem>

namespace corvelle
{

/// Keeps one running application per user, wherever each copy was started from. The running
/// instance holds an exclusive lock on "~/.corvelle/run/corvelle.pid" for its whole life, with
/// its process id written in the file. A new instance asks the holder to quit (SIGTERM, which
/// takes the holder's normal quit path: requests answered, files flushed) and waits for the
/// lock before it loads anything, so it reads what the holder wrote last. The holder is
/// signalled only when it really holds the lock, runs as this user and is a Corvelle
/// application (an executable "Corvelle" in a "Contents/MacOS" folder); anything else is never
/// signalled and the new instance does not start.
class SingleInstance final
{
public:
    struct Options
    {
        /// How long the holder has to quit on its own.
        std::chrono::milliseconds wait{std::chrono::seconds(10)};
        /// A holder still there after `wait` does not answer (stopped or hung) and is killed;
        /// this is how long its lock may then take to go.
        std::chrono::milliseconds killWait{std::chrono::seconds(2)};
    };

    /// "~/.corvelle/run/corvelle.pid".
    static std::filesystem::path pidFile();

    /// Takes the lock on `file` (creating the file and its folder as needed), ending the
    /// instance that holds it, and writes this process's id into it. Fails when the lock stays
    /// with another process: one that must not be signalled, or one that did not let go in
    /// time. When the lock cannot be used at all (a file system without locks, an unwritable
    /// folder), that is logged and the result holds no lock: running unguarded is better than
    /// not running.
    static Result<SingleInstance> claim(const std::filesystem::path& file, Options options);
    static Result<SingleInstance> claim(const std::filesystem::path& file);

    /// Whether `executable` is a Corvelle application: a file named "Corvelle" in a
    /// "Contents/MacOS" folder.
    static bool isApplicationExecutable(const std::filesystem::path& executable);

    SingleInstance(SingleInstance&& other) noexcept = default;
    SingleInstance& operator=(SingleInstance&& other) noexcept = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    /// Lets the lock go; the file stays (removing it would let two instances lock two files).
    ~SingleInstance() = default;

    /// Whether the lock is held.
    bool holdsLock() const
    {
        return m_fd.valid();
    }

private:
    explicit SingleInstance(UniqueFd fd)
        : m_fd(std::move(fd))
    {
    }

    UniqueFd m_fd;
};

} // namespace corvelle
