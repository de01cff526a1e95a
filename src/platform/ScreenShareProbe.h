#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace corvelle
{

class PipeWireScreenCastWatch;
class X11WindowWatch;

/// What the window system tells about the screen being shared.
class ScreenShareProbe
{
public:
    virtual ~ScreenShareProbe() = default;

    /// Whether the window system itself reports the screen as shared.
    virtual bool sessionReportsSharing() const = 0;
    /// Starts reporting every change of `sessionReportsSharing` through `changed` on
    /// `receiver`'s thread. False where the window system does not tell: it is then asked at
    /// every check.
    virtual bool watchSession(QObject* receiver, std::function<void()> changed)
    {
        static_cast<void>(receiver);
        static_cast<void>(changed);
        return false;
    }
    /// Ends every watch: nothing more is handed to the receivers given before.
    virtual void unwatch() {}
    /// The names of the windows on screen, in the window system's order (an empty text for a
    /// window without one).
    using Changed = std::function<void(const std::vector<std::string>& names)>;

    /// The names of the windows on screen; absent when the window list cannot be had. Waits on
    /// the window system: for where the windows cannot be watched.
    virtual std::optional<std::vector<std::string>> onScreenWindowNames() const = 0;
    /// Starts handing over the names of the windows on screen, read off the caller's thread,
    /// through `changed` on `receiver`'s thread: once at the start, then after every change
    /// that may alter them (a window shown, hidden or renamed). False where the window system
    /// cannot tell: the caller then asks `onScreenWindowNames` from time to time.
    virtual bool watch(QObject* receiver, Changed changed)
    {
        static_cast<void>(receiver);
        static_cast<void>(changed);
        return false;
    }
};

/// On X11, the titles of the viewable top-level and managed windows: watched and read on a
/// connection and thread of their own, or asked through the application's X connection;
/// anywhere else (Wayland, offscreen) no window list. The session reports sharing while the
/// desktop casts the screen through PipeWire (GNOME, KDE, wlroots; `PipeWireScreenCastWatch`),
/// once `watchSession` has started following it.
class SystemScreenShareProbe final : public ScreenShareProbe
{
public:
    SystemScreenShareProbe();
    ~SystemScreenShareProbe() override;
    bool sessionReportsSharing() const override;
    bool watchSession(QObject* receiver, std::function<void()> changed) override;
    std::optional<std::vector<std::string>> onScreenWindowNames() const override;
    /// On X11, through a connection of its own (`X11WindowWatch`).
    bool watch(QObject* receiver, Changed changed) override;
    void unwatch() override;

private:
    std::unique_ptr<X11WindowWatch> m_watch;
    std::unique_ptr<PipeWireScreenCastWatch> m_casts;
};

/// Answers set by hand, for tests.
class FixedScreenShareProbe final : public ScreenShareProbe
{
public:
    bool sessionReportsSharing() const override
    {
        return sessionShared;
    }
    std::optional<std::vector<std::string>> onScreenWindowNames() const override
    {
        return windowNames;
    }
    bool watch(QObject* receiver, Changed changed) override
    {
        static_cast<void>(receiver);
        if (watchable)
            report = std::move(changed);
        return watchable;
    }
    bool watchSession(QObject* receiver, std::function<void()> changed) override
    {
        static_cast<void>(receiver);
        if (watchable)
            reportSession = std::move(changed);
        return watchable;
    }
    void unwatch() override
    {
        report = nullptr;
        reportSession = nullptr;
        ++unwatched;
    }
    /// Stands for a change on screen: hands `windowNames` over as a watch would.
    void reportChange() const
    {
        if (report)
            report(windowNames.value_or(std::vector<std::string>{}));
    }

    bool sessionShared = false;
    std::optional<std::vector<std::string>> windowNames = std::vector<std::string>{};
    /// Whether `watch` and `watchSession` take on the reports, kept in `report` and
    /// `reportSession`.
    bool watchable = false;
    Changed report;
    std::function<void()> reportSession;
    /// How often `unwatch` was called.
    int unwatched = 0;
};

} // namespace corvelle
