#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct xcb_connection_t;

namespace corvelle
{

/// The few questions the application asks the X server about other programs' windows, through
/// Qt's own xcb connection. Every call answers nothing (or false) when the application does not
/// run on X11 (offscreen, Wayland). Any thread: xcb serves each request on its own, and the
/// atoms' memory is locked; the GUI thread asks only where it must (focus, the panel's own
/// probes), never in a scan of every window.
namespace X11Windows
{

using Window = std::uint32_t;

/// Qt's connection to the X server; null when the application does not run on X11.
xcb_connection_t* connection();
/// A connection of the caller's own to the display $DISPLAY names (`xcb_connect`), made one at a
/// time: libXau keeps the authority file's name in a static buffer while it connects. Check it
/// with `xcb_connection_has_error`; `screen`, when given, receives the default screen's number.
xcb_connection_t* connectOwn(int* screen = nullptr);
/// The root window of the default screen; 0 without X11.
Window rootWindow();
/// The atom of `name`, interned once per process; 0 without X11.
std::uint32_t atom(const char* name);

/// The window the window manager calls active (_NET_ACTIVE_WINDOW); none when there is no
/// window manager that says, or no window is active.
std::optional<Window> activeWindow();
/// The process that owns `window` (_NET_WM_PID); none when the window does not say.
std::optional<pid_t> windowPid(Window window);
/// The class part of `window`'s WM_CLASS ("XTerm", "kitty"); none when it has none.
std::optional<std::string> windowClass(Window window);
/// The top-level client windows: the window manager's _NET_CLIENT_LIST, or, without a window
/// manager, the root's mapped children.
std::vector<Window> clientWindows();
/// Asks the window manager to activate `window` (an EWMH _NET_ACTIVE_WINDOW message, sent as a
/// pager would, because the user asked for it). False without X11. Without a window manager
/// that honours the message the window stays where it is; callers read `activeWindow()` back.
bool activate(Window window);
/// Gives `window` the keyboard back: asks the window manager as `activate` does, and sets the X
/// input focus on it too, so it gets the keys even where no window manager answers. False
/// without X11.
bool giveKeyboard(Window window);

/// The active window asked for now and read later: the question goes to the server at once and
/// the answer is read only when wanted, by which time it has long arrived, so the GUI thread does
/// not wait for the round trip. Without X11 the answer is none.
class ActiveWindowQuery
{
public:
    ActiveWindowQuery();
    ~ActiveWindowQuery();
    ActiveWindowQuery(const ActiveWindowQuery&) = delete;
    ActiveWindowQuery& operator=(const ActiveWindowQuery&) = delete;
    /// The window that was active when the query was made; read once (later calls give none).
    std::optional<Window> answer();

private:
    xcb_connection_t* m_connection = nullptr;
    unsigned int m_sequence = 0;
    bool m_pending = false;
};

} // namespace X11Windows
} // namespace corvelle
