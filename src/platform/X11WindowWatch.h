#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
struct xcb_connection_t;

namespace corvelle
{

/// Tells what the windows on an X11 screen are called whenever that may have changed: the
/// window manager's client list, a top-level window shown, hidden or gone, or a window's name.
/// Listens, and reads the names, on an X connection and a thread of its own, so the GUI thread
/// never waits for the server. The names are handed to `changed` on `receiver`'s thread, never
/// after the watch is destroyed: once as the watch begins, then a window shown or hidden
/// `settle` after it happened and a rename `renameSettle` after it (terminals retitle themselves
/// constantly while an agent works), each report covering everything before it.
class X11WindowWatch final
{
public:
    /// The names of the viewable windows, in the window system's order (an empty text for a
    /// window without one).
    using Changed = std::function<void(const std::vector<std::string>& names)>;

    /// Null when no X display can be reached.
    static std::unique_ptr<X11WindowWatch> start(QObject* receiver,
                                                 Changed changed,
                                                 std::chrono::milliseconds settle = std::chrono::milliseconds(250),
                                                 std::chrono::milliseconds renameSettle = std::chrono::seconds(2));
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    /// The names of the viewable managed and top-level windows of screen `screenNumber`, read
    /// through `connection` in one round trip. Blocks on the server: never on the GUI thread.
    static std::vector<std::string> windowNames(xcb_connection_t* connection, int screenNumber);

private:
    struct Worker;
    explicit X11WindowWatch(std::shared_ptr<Worker> worker);
    std::shared_ptr<Worker> m_worker;
};

} // namespace corvelle
