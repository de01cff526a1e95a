#include "platform/Workspace.h"

#include "platform/X11Windows.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace corvelle
{
namespace
{

// Far more than any real chain of processes; stops a loop in a bogus table.
constexpr int kLongestAncestry = 64;

std::string_view deviceName(std::string_view tty)
{
    if (tty.starts_with("/dev/"))
        tty.remove_prefix(5);
    return tty;
}

} // namespace

Workspace::~Workspace() = default;

std::optional<Workspace::Window> Workspace::windowServing(std::string_view tty,
                                                          const std::vector<ProcessTable::Process>& processes,
                                                          const std::vector<OwnedWindow>& windows)
{
    const std::string_view device = deviceName(tty);
    if (device.empty())
        return std::nullopt;
    std::map<std::int32_t, const ProcessTable::Process*> byPid;
    for (const auto& process : processes)
        byPid.emplace(process.pid, &process);
    std::map<pid_t, std::vector<Window>> windowsOf;
    for (const auto& [window, pid] : windows) {
        if (pid > 0)
            windowsOf[pid].push_back(window);
    }
    const auto onDevice = [&](const ProcessTable::Process& process) { return process.tty && *process.tty == device; };

    // A program with a window started from the session's shell (an editor, another terminal)
    // is on the device too, but below the top: only the tops lead to the terminal.
    std::set<pid_t> owners;
    for (const auto& process : processes) {
        if (!onDevice(process))
            continue;
        const auto parent = byPid.find(process.ppid);
        if (parent != byPid.end() && onDevice(*parent->second))
            continue;
        std::int32_t pid = process.ppid;
        for (int step = 0; step < kLongestAncestry && pid > 1; ++step) {
            if (windowsOf.contains(pid)) {
                owners.insert(pid);
                break;
            }
            const auto found = byPid.find(pid);
            if (found == byPid.end())
                break;
            pid = found->second->ppid;
        }
    }
    if (owners.size() != 1)
        return std::nullopt;
    const pid_t owner = *owners.begin();
    if (windowsOf[owner].size() != 1)
        return std::nullopt;
    for (const auto& process : processes) {
        if (process.ppid == owner && process.tty && *process.tty != device)
            return std::nullopt;
    }
    return windowsOf[owner].front();
}

X11Workspace::X11Workspace(const ProcessTable& processes)
    : m_processes(processes)
{
}

std::optional<Workspace::Window> X11Workspace::terminalWindow(std::string_view tty) const
{
    if (!X11Windows::connection())
        return std::nullopt;
    std::vector<OwnedWindow> windows;
    for (const auto window : X11Windows::clientWindows())
        windows.emplace_back(window, X11Windows::windowPid(window).value_or(0));
    if (windows.empty())
        return std::nullopt;
    return windowServing(tty, m_processes.processes(), windows);
}

std::optional<Workspace::Window> X11Workspace::activeWindow() const
{
    return X11Windows::activeWindow();
}

bool X11Workspace::activate(Window window)
{
    return X11Windows::activate(window);
}

} // namespace corvelle
