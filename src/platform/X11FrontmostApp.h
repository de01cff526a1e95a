#pragma once

#include "platform/FrontmostApp.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace corvelle
{

/// The frontmost window on X11: the window manager's _NET_ACTIVE_WINDOW, its WM_CLASS and
/// _NET_WM_PID. Changes come from the property events Qt's xcb connection already receives on
/// the root window, so nothing polls. Without X11 (offscreen, Wayland) the frontmost window is
/// unknown and no change is ever announced. An answer stands until the active window changes,
/// for at most a second. GUI thread only.
class X11FrontmostApp final : public FrontmostApp
{
public:
    X11FrontmostApp();
    ~X11FrontmostApp() override;
    X11FrontmostApp(const X11FrontmostApp&) = delete;
    X11FrontmostApp& operator=(const X11FrontmostApp&) = delete;

    std::optional<FrontmostWindow> current() const override;
    void setChangeHandler(Handler handler) override;

    /// Whether a WM_CLASS class (or instance) name belongs to a known terminal program; the
    /// letter case is ignored.
    static bool isTerminalClass(std::string_view windowClass);

private:
    /// How long an answer stands while the active window stays the same.
    static constexpr std::chrono::seconds kKnownFor{1};

    /// Asks the X server.
    static std::optional<FrontmostWindow> ask();

    class Watcher;
    std::unique_ptr<Watcher> m_watcher;
    mutable std::optional<std::optional<FrontmostWindow>> m_known;
    mutable std::uint64_t m_knownChanges = 0;
    mutable std::chrono::steady_clock::time_point m_knownAt;
};

} // namespace corvelle
