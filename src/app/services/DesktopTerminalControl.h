#pragma once

#include "app/services/QtScheduler.h"
#include "app/services/TerminalControl.h"
#include "core/terminal/InjectionPlan.h"
#include "core/terminal/TypingRoute.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace corvelle
{

class DesktopTerminalJumper;
class KeystrokeTyper;
class Workspace;

/// Terminal control on the Linux desktop. Text reaches a session's terminal by the road
/// `TypingRoute` names, the same for every caller:
/// 1. the pane-addressed one (tmux, WezTerm, kitty), which reaches the exact pane whatever is
///    in front;
/// 2. a script the terminal understands, where a script engine runs;
/// 3. typing: the window that serves exactly the session's terminal device is brought to the
///    front and the keys are typed only while it is verifiably the active one. As that never
///    types into whichever tab happens to be in front, `allowActiveTab` changes nothing here.
/// Keys take tmux's own road, else typing. Remote sessions get nothing. One delivery runs at a
/// time, whichever session it is for: typing brings its own window to the front, so a second
/// one started meanwhile would send the rest of the first one's keys into its window (and its
/// Return would submit the mixed line); the others wait their turn, in order. GUI thread only.
class DesktopTerminalControl final : public TerminalControl
{
public:
    static constexpr double kCommandSeconds = 5;
    /// Whether a terminal's reach is being looked up (tests).
    bool lookingUp() const
    {
        return !m_reachLookUps.empty();
    }
    /// How often, and how far apart, the window is checked after focusing: 20 × 100 ms.
    static constexpr int kFocusChecks = 20;
    static constexpr std::chrono::milliseconds kFocusCheckInterval{100};

    /// Every part must outlive the control.
    DesktopTerminalControl(Workspace& workspace, KeystrokeTyper& typer, DesktopTerminalJumper& jumper);
    ~DesktopTerminalControl() override;

    void send(const std::string& text,
              const SessionActivity& session,
              bool allowActiveTab,
              bool submit,
              Completion done) override;
    bool canReply(const SessionActivity& session) const override;
    void press(const std::string& tmuxKey,
               int keyCode,
               bool shift,
               const SessionActivity& session,
               const std::string& purpose,
               Completion done) override;

    /// Called once for every text delivered by `send` (the day's "replies" count).
    std::function<void()> onReplyDelivered;

    /// The X keysym of a key code the callers pass (Return 36, Tab 48, Escape 53).
    static std::optional<std::string> keysym(int keyCode);

private:
    /// Finds, focuses and waits for the session's terminal window; answers it, or nothing.
    void focusWindow(const SessionActivity& session, std::function<void(std::optional<std::uint32_t>)> done);
    void waitUntilActive(std::uint32_t window, int checksLeft, std::function<void(std::optional<std::uint32_t>)> done);
    TypingRoute::Road route(const SessionActivity& session, const InjectionPlan& plan) const;
    void sendByTyping(const std::string& text, const SessionActivity& session, bool submit, Completion done);
    bool typingReaches(const std::string& tty) const;
    /// Runs `delivery` once no other delivery is under way; it calls the function it is given
    /// once it has ended, which lets the next one start.
    void inTurn(std::function<void(std::function<void()> ended)> delivery);
    void startNext();
    void deliver(const std::string& typed, const SessionActivity& session, bool submit, Completion finish);
    void
    pressInTurn(const std::string& tmuxKey, int keyCode, bool shift, const SessionActivity& session, Completion done);
    void lookUpReach(const std::string& tty) const;

    Workspace& m_workspace;
    KeystrokeTyper& m_typer;
    DesktopTerminalJumper& m_jumper;
    /// Sessions with a text on its way or waiting its turn: a second text for one is refused.
    std::set<std::string> m_sending;
    std::deque<std::function<void(std::function<void()> ended)>> m_waiting;
    bool m_delivering = false;
    /// Whether a tty's terminal window was found, briefly remembered: the panel asks at every
    /// redraw, and the answer reads the whole process table and every window of the X server,
    /// so it is looked up on a worker and the panel is told when it changes.
    mutable std::map<std::string, std::pair<std::chrono::steady_clock::time_point, bool>> m_typingReach;
    mutable std::set<std::string> m_reachLookUps;
    struct LookUps;
    std::shared_ptr<LookUps> m_lookUps;
    std::shared_ptr<int> m_alive;
    /// The checks that the focused window became the active one; they go with the control.
    QtScheduler m_clock;
    TaskGroup m_focusChecks{m_clock};
};

} // namespace corvelle
