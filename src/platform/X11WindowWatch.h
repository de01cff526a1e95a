#pragma once

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace corvelle
{

/// Tells when the windows on an X11 screen may have changed: the window manager's client list,
/// a top-level window shown, hidden or gone, or a window's name. Listens on an X connection and
/// a thread of its own, so the GUI thread never waits for the server. Changes are reported
/// through `changed` on `receiver`'s thread, never after the watch is destroyed: a window shown
/// or hidden `settle` after it happened, a rename `renameSettle` after it (terminals retitle
/// themselves constantly while an agent works), each report covering everything before it.
class X11WindowWatch final
{
public:
    /// Null when no X display can be reached.
    static std::unique_ptr<X11WindowWatch> start(QObject* receiver,
                                                 std::function<void()> changed,
                                                 std::chrono::milliseconds settle = std::chrono::milliseconds(250),
                                                 std::chrono::milliseconds renameSettle = std::chrono::seconds(2));
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

private:
    struct Worker;
    explicit X11WindowWatch(std::shared_ptr<Worker> worker);
    std::shared_ptr<Worker> m_worker;
};

} // namespace corvelle
