#pragma once

#include <map>
#include <optional>
#include <string>

namespace corvelle
{

/// What a jump needs to find a session's terminal: the values captured with the session.
struct JumpRequest
{
    std::optional<std::string> terminal;
    std::optional<std::string> tty;
    std::map<std::string, std::string> meta;
    /// Set for a session that came from another machine: its terminal values describe that
    /// machine, so nothing here may act on them.
    std::optional<std::string> host;
};

/// Brings a session's terminal window and tab to the front. `jump` returns at once; the work
/// happens later on the GUI thread.
class TerminalJumper
{
public:
    virtual ~TerminalJumper();

    /// Starts the jump; false, and nothing started, for a session with a host.
    bool jump(const JumpRequest& request);

    /// The jumper the controls call; none until the application sets one.
    static TerminalJumper* shared();
    /// Sets the shared jumper (not owned); null removes it. GUI thread only.
    static void setShared(TerminalJumper* jumper);

protected:
    virtual void startJump(const JumpRequest& request) = 0;
};

} // namespace corvelle
