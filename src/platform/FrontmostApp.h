#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace corvelle
{

/// The window the user is working in, as far as the window system tells.
struct FrontmostWindow
{
    std::uint32_t windowId = 0;
    /// The process that owns the window (0 when the window does not say).
    pid_t pid = 0;
    /// The class part of WM_CLASS ("XTerm", "kitty", "org.wezfurlong.wezterm"), as set.
    std::string windowClass;
    /// True when the window belongs to one of the known terminal programs.
    bool isTerminal = false;
};

/// Which application is in front, and when that changes. Stands in for the workspace's
/// frontmost application: on Linux it is the window the window manager calls active.
class FrontmostApp
{
public:
    using Handler = std::function<void()>;

    virtual ~FrontmostApp() = default;

    /// The frontmost window, or nothing when it is unknown (no window system that says, no
    /// active window). Unknown is never a terminal.
    virtual std::optional<FrontmostWindow> current() const = 0;

    /// Calls `handler` on the calling thread whenever the frontmost window may have changed.
    virtual void setChangeHandler(Handler handler) = 0;

    bool frontmostIsTerminal() const
    {
        const auto window = current();
        return window && window->isTerminal;
    }
};

/// A frontmost window set by hand, for tests.
class ManualFrontmostApp final : public FrontmostApp
{
public:
    std::optional<FrontmostWindow> current() const override
    {
        return m_window;
    }
    void setChangeHandler(Handler handler) override
    {
        m_handler = std::move(handler);
    }
    /// Makes `window` frontmost (nothing: unknown) and announces the change.
    void set(std::optional<FrontmostWindow> window)
    {
        m_window = std::move(window);
        if (m_handler)
            m_handler();
    }

private:
    std::optional<FrontmostWindow> m_window;
    Handler m_handler;
};

} // namespace corvelle
