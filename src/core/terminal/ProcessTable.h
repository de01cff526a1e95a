#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// The system's process table, narrowed to what terminal detection and the session liveness check
/// ask of it. The real table reads /proc; tests hand in their own.
class ProcessTable
{
public:
    /// One process as the kernel reports it.
    struct Process
    {
        std::int32_t pid = 0;
        std::int32_t ppid = 0;
        /// Controlling terminal without "/dev/" (e.g. "pts/3"); absent when it has none.
        std::optional<std::string> tty;
        /// Full path of the executable; the short command name when the path cannot be read.
        std::string path;

        bool operator==(const Process&) const = default;
    };

    virtual ~ProcessTable() = default;

    /// The process with this id; none when it does not exist or cannot be read.
    virtual std::optional<Process> process(std::int32_t pid) const = 0;

    /// Every process that can be read, in no particular order.
    virtual std::vector<Process> processes() const;
    /// The arguments of a process joined with single blanks, as `ps -o command=` shows them; none
    /// when the process is gone or has no arguments (kernel threads).
    virtual std::optional<std::string> commandLine(std::int32_t pid) const;
    /// The current working folder of a process; none when it is gone or belongs to another user.
    virtual std::optional<std::string> workingFolder(std::int32_t pid) const;

    /// The running system's table (/proc). Safe to use from any thread.
    static const ProcessTable& system();

    /// The device name of a controlling terminal number as /proc/<pid>/stat gives it ("pts/3", "tty1",
    /// "ttyS0"); none for 0 and for devices without a name.
    static std::optional<std::string> deviceName(std::uint32_t ttyNumber);
};

} // namespace corvelle
