/*
 * Reads the process table from /proc for terminal detection and the session liveness check. A
 * hidden ProcProcessTable answers each query from files under /proc/<pid>: stat gives the parent,
 * the terminal number and the short name, the exe and cwd links give paths, and cmdline gives the
 * arguments. processes lists the numeric entries of /proc and passes each one to process. The base
 * class answers empty for the optional queries, so a table that supplies only process still works,
 * and system hands out one shared instance that is never freed.
 */
#include "core/terminal/ProcessTable.h"

#include "core/base/UniqueFd.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace corvelle
{
namespace
{

// Reads a whole small /proc file with plain system calls: the hook program walks its ancestry on
// every event and must stay fast.
std::optional<std::string> readSmallFile(const char* path)
{
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::nullopt;
    std::string content;
    char buffer[4096];
    // Loops until end of file because a /proc file may arrive over several reads; any read error
    // drops the whole content.
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

// Skips leading blanks, parses one number and moves rest past it; false when no number starts
// there. For rest " 42 7" with an int, value becomes 42 and rest becomes " 7".
template <typename Number> bool parseField(std::string_view& rest, Number& value)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc())
        return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

// Skips one blank-separated field that is not parsed, the state letter here, and is false when
// nothing is left. For " S 1 2", rest becomes " 1 2".
bool skipField(std::string_view& rest)
{
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    const auto end = rest.find(' ');
    if (end == 0 || rest.empty())
        return false;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return true;
}

class ProcProcessTable final : public ProcessTable
{
public:
    std::optional<Process> process(std::int32_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        const std::string folder = "/proc/" + std::to_string(pid);
        const auto stat = readSmallFile((folder + "/stat").c_str());
        if (!stat)
            return std::nullopt;

        // "pid (comm) state ppid pgrp session tty_nr …": the name may hold blanks and parentheses,
        // so the fields start after the last ")".
        const auto open = stat->find('(');
        const auto close = stat->rfind(')');
        // A stat line without both parentheses, in order, counts as unreadable.
        if (open == std::string::npos || close == std::string::npos || close < open)
            return std::nullopt;
        std::string_view rest = std::string_view(*stat).substr(close + 1);
        std::int32_t ppid = 0;
        std::int32_t processGroup = 0;
        std::int32_t session = 0;
        std::int64_t ttyNumber = 0;
        // After the closing parenthesis come state, ppid, process group, session and tty_nr. The
        // state is skipped, and group and session are parsed only to reach tty_nr. A field that
        // fails to parse makes the whole process unreadable.
        if (!skipField(rest) || !parseField(rest, ppid) || !parseField(rest, processGroup) || !parseField(rest, session)
            || !parseField(rest, ttyNumber))
            return std::nullopt;

        Process result;
        result.pid = pid;
        result.ppid = ppid;
        // tty_nr is parsed wide, then cut to 32 bits for deviceName, which maps 0 to no terminal.
        result.tty = deviceName(static_cast<std::uint32_t>(ttyNumber));

        char target[4096];
        const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target);
        // readlink adds no terminating NUL and fills the whole buffer when the target is longer,
        // so only a length below the buffer size counts as complete. Otherwise, or when the link
        // cannot be read, the short name between the parentheses is used.
        if (length > 0 && static_cast<std::size_t>(length) < sizeof target)
            result.path.assign(target, static_cast<std::size_t>(length));
        else
            result.path = stat->substr(open + 1, close - open - 1);
        return result;
    }

    std::vector<Process> processes() const override
    {
        std::vector<Process> result;
        DIR* folder = ::opendir("/proc");
        if (!folder)
            return result;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string_view name(entry->d_name);
            std::int32_t pid = 0;
            // Only names that are wholly a number are pids; entries such as "self" fail the
            // full-length check and are skipped.
            const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (error != std::errc() || end != name.data() + name.size())
                continue;
            // A process that ends between the listing and the read is simply left out.
            if (auto process = this->process(pid))
                result.push_back(std::move(*process));
        }
        ::closedir(folder);
        return result;
    }

    std::optional<std::string> commandLine(std::int32_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        auto arguments = readSmallFile(("/proc/" + std::to_string(pid) + "/cmdline").c_str());
        if (!arguments)
            return std::nullopt;
        // Arguments end in NUL each; blanks between them read like the command line `ps` prints.
        while (!arguments->empty() && arguments->back() == '\0')
            arguments->pop_back();
        // Nothing but NULs means an empty argument list, as kernel threads have. For "ls\0-l\0"
        // the trailing NUL is dropped and the inner one becomes a blank, giving "ls -l"; an
        // argument that itself holds a blank can no longer be told apart.
        if (arguments->empty())
            return std::nullopt;
        std::replace(arguments->begin(), arguments->end(), '\0', ' ');
        return arguments;
    }

    std::optional<std::string> workingFolder(std::int32_t pid) const override
    {
        if (pid <= 0)
            return std::nullopt;
        char target[4096];
        const ssize_t length = ::readlink(("/proc/" + std::to_string(pid) + "/cwd").c_str(), target, sizeof target);
        // Same truncation rule as the exe link: a target that fills the whole buffer may be cut
        // short, so it counts as unreadable.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
            return std::nullopt;
        return std::string(target, static_cast<std::size_t>(length));
    }
};

} // namespace

// Defaults for a table that supplies only process: no listing, no command line and no folder.
std::vector<ProcessTable::Process> ProcessTable::processes() const
{
    return {};
}

std::optional<std::string> ProcessTable::commandLine(std::int32_t) const
{
    return std::nullopt;
}

std::optional<std::string> ProcessTable::workingFolder(std::int32_t) const
{
    return std::nullopt;
}

const ProcessTable& ProcessTable::system()
{
    // Never destroyed: a liveness check still reading /proc when the application ends keeps it.
    static const ProcProcessTable* const table = new ProcProcessTable;
    return *table;
}

std::optional<std::string> ProcessTable::deviceName(std::uint32_t ttyNumber)
{
    if (ttyNumber == 0)
        return std::nullopt;
    // The kernel's encoding of a device number: major in bits 8-19, minor in bits 0-7 and 20-31.
    const std::uint32_t major = (ttyNumber >> 8) & 0xFFF;
    const std::uint32_t minor = (ttyNumber & 0xFF) | ((ttyNumber >> 12) & 0xFFF00);

    // For tty_nr 34819, major = (34819 >> 8) & 0xFFF = 136 and minor = 3, so this branch gives
    // "pts/3"; each further major in the range adds 256 to the number.
    if (major >= 136 && major <= 143)
        return "pts/" + std::to_string((major - 136) * 256 + minor);
    if (major == 4 && minor < 64)
        return "tty" + std::to_string(minor);
    if (major == 4 && minor < 256)
        return "ttyS" + std::to_string(minor - 64);
    if (major == 5 && minor == 0)
        return "tty";
    if (major == 5 && minor == 1)
        return "console";

    // Anything else (USB serial lines, virtual consoles of other drivers): ask udev's device links.
    const std::string link = "/dev/char/" + std::to_string(major) + ":" + std::to_string(minor);
    char target[256];
    // The link must be read in full and must point into /dev, either relatively as "../name" or
    // absolutely. The prefix is stripped, and a name that still holds ".." is refused, so the
    // result stays a plain name under /dev.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return std::nullopt;
    std::string_view name(target, static_cast<std::size_t>(length));
    if (name.starts_with("../"))
        name.remove_prefix(3);
    else if (name.starts_with("/dev/"))
        name.remove_prefix(5);
    else
        return std::nullopt;
    if (name.empty() || name.find("..") != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

} // namespace corvelle
