#pragma once

#include "core/terminal/ProcessTable.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace corvelle
{

/// The desktop's windows as far as reaching an agent's terminal needs them: which window shows
/// a terminal device, which window is active, and activating one. GUI thread only.
class Workspace
{
public:
    using Window = std::uint32_t;
    /// A top-level window and the process that owns it (0 when the window does not say).
    using OwnedWindow = std::pair<Window, pid_t>;

    virtual ~Workspace();

    /// The window of the terminal program that serves `tty` ("pts/3" or "/dev/pts/3"); none
    /// when it cannot be told for sure.
    virtual std::optional<Window> terminalWindow(std::string_view tty) const = 0;
    /// The window the window manager calls active.
    virtual std::optional<Window> activeWindow() const = 0;
    /// Asks for `window` to be activated; false when that cannot even be asked.
    virtual bool activate(Window window) = 0;

    /// The window of the terminal that serves `tty`, among `windows`: the nearest ancestor of
    /// the processes at the top of the terminal (those on `tty` whose parent is not) that owns
    /// a window. None when no process is on `tty`, when the tops lead to different windows, or
    /// when that process owns several windows or serves other terminal devices as well (tabs,
    /// more windows of one terminal server): then the window alone does not say the text lands
    /// in this session, and a wrong guess would type into another one.
    static std::optional<Window> windowServing(std::string_view tty,
                                               const std::vector<ProcessTable::Process>& processes,
                                               const std::vector<OwnedWindow>& windows);
};

/// The X11 desktop through Qt's xcb connection and /proc; without X11 it finds nothing.
class X11Workspace final : public Workspace
{
public:
    explicit X11Workspace(const ProcessTable& processes = ProcessTable::system());

    std::optional<Window> terminalWindow(std::string_view tty) const override;
    std::optional<Window> activeWindow() const override;
    bool activate(Window window) override;

private:
    const ProcessTable& m_processes;
};

} // namespace corvelle
