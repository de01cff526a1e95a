#pragma once

#include "core/records/SessionActivity.h"

#include <functional>
#include <string>

namespace corvelle
{

/// Sends text or keys to an agent's terminal. Both operations answer once, on the GUI thread,
/// with whether the text or key was delivered.
class TerminalControl
{
public:
    using Completion = std::function<void(bool delivered)>;

    virtual ~TerminalControl() = default;

    /// Types `text` (trimmed; refused when empty, multi-line or for a remote session) and
    /// presses Return when `submit` is set.
    virtual void send(
        const std::string& text, const SessionActivity& session, bool allowActiveTab, bool submit, Completion done) = 0;
    /// Whether the panel may offer a reply bar for `session`: false for a session with a host,
    /// else true when text can reach its terminal. Synchronous and cheap.
    virtual bool canReply(const SessionActivity& session) const = 0;
    /// Presses one key: by its tmux name in a tmux pane, else by its key code.
    virtual void press(const std::string& tmuxKey,
                       int keyCode,
                       bool shift,
                       const SessionActivity& session,
                       const std::string& purpose,
                       Completion done) = 0;

    /// The shared instance; replaceable (not owned) for tests, null restores the default.
    static TerminalControl& shared();
    static void setShared(TerminalControl* control);
};

} // namespace corvelle
