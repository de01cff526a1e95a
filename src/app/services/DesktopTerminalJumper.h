#pragma once

#include "app/services/TerminalJumper.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace corvelle
{

class Workspace;

/// Brings a session's terminal to the front on the Linux desktop: first the pane inside its
/// multiplexer or terminal (tmux, WezTerm, kitty), then the terminal's own window, found
/// through the processes on the session's tty, looked up on a file thread. Called on the GUI
/// thread.
class DesktopTerminalJumper final : public TerminalJumper
{
public:
    using Completion = std::function<void(bool focused)>;

    static constexpr double kCommandSeconds = 5;

    /// `workspace` must outlive the jumper.
    explicit DesktopTerminalJumper(Workspace& workspace);
    ~DesktopTerminalJumper() override;

    /// Focuses the terminal; `done` answers on the GUI thread whether the pane or window was
    /// brought forward. Shows nothing: the jump's alert is the caller's.
    void focus(const JumpRequest& request, Completion done);

protected:
    /// Focuses, and on failure shows the alert that the terminal could not be reached.
    void startJump(const JumpRequest& request) override;

private:
    void focusWindow(const JumpRequest& request, bool paneFocused, const Completion& done);

    Workspace& m_workspace;
    std::shared_ptr<int> m_alive;
    // The window look-ups running on file threads, which the destructor lets finish.
    struct LookUps
    {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0; // guarded by lock
    };
    std::shared_ptr<LookUps> m_lookUps;
};

} // namespace corvelle
