#pragma once

#include "app/services/PrivacyHold.h"
#include "core/base/Scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

class FocusProbe;
class ScreenShareProbe;

/// Checks whether the screen is being shared (and, when the user asks for it, whether the
/// desktop's do-not-disturb is on) and reports every change, so that nothing draws attention on
/// a shared screen. Checks when the windows on screen change, when do-not-disturb changes and
/// when a setting is written, where the probes can watch (with the window names the watch read on
/// its own thread: the GUI thread then never waits on the window system); every 5 s where they
/// cannot. Reads the "screenShareGuard" and
/// "focusGuard" settings at each check. Lives on the GUI thread.
class PrivacyGuard final
{
public:
    PrivacyGuard(Scheduler& clock, std::unique_ptr<ScreenShareProbe> sharing, std::unique_ptr<FocusProbe> focus);
    ~PrivacyGuard();
    PrivacyGuard(const PrivacyGuard&) = delete;
    PrivacyGuard& operator=(const PrivacyGuard&) = delete;

    /// Called with the new state after every change (true = hold on), and when a hold that stays
    /// on changes its reason.
    std::function<void(bool holding)> onChange;

    /// The last reported state.
    bool isSharing() const
    {
        return m_reason != PrivacyHold::off;
    }
    /// Why the last reported hold is on; `off` while it is not.
    PrivacyHold reason() const
    {
        return m_reason;
    }

    /// Checks now and at every change from now on (every 5 s where the windows cannot be
    /// watched); call once, after setting `onChange`.
    void start();

    /// Whether the window system reports sharing or an on-screen window's name shows it.
    static bool detectSharing(const ScreenShareProbe& probe);
    /// Whether a window name, in any capitalisation, holds one of the sharing indicators' words.
    static bool nameShowsSharing(std::string_view windowName);

private:
    void poll();
    static bool namesShowSharing(const std::optional<std::vector<std::string>>& names);

    /// Receives the window and settings changes on this thread. Declared first so that it goes
    /// last: the probe's watch, which reports to it, ends before it.
    std::unique_ptr<QObject> m_context;
    Scheduler& m_clock;
    std::unique_ptr<ScreenShareProbe> m_sharing;
    std::unique_ptr<FocusProbe> m_focus;
    PrivacyHold m_reason = PrivacyHold::off;
    // Whether the probe watches the windows, and the names its watch handed over last.
    bool m_watching = false;
    std::optional<std::vector<std::string>> m_watchedNames;
    TaskHandle m_timer;
};

} // namespace corvelle
