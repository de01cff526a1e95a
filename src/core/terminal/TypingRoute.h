#pragma once

#include "core/terminal/PaneRoad.h"

namespace corvelle
{

/// Where text for an agent's terminal goes. One rule for every caller alike: the panel's reply
/// bar, the answers to Codex's questions and the command-line client's "send" and "model".
///
/// There is no road into "whatever tab is in front": typing goes only into a window that is
/// verified to serve exactly the session's terminal device (and nothing else), so it is as sure
/// for a request from the client as for a click in the panel.
class TypingRoute
{
public:
    enum class Road
    {
        /// No road: the text is not delivered.
        none,
        /// The pane's own control channel (tmux, WezTerm, kitty).
        pane,
        /// A script the terminal understands, run by the system's script engine.
        script,
        /// Keys typed into the window that serves exactly the session's terminal device.
        window,
    };

    /// What the road depends on; each fact is cheap to know.
    struct Facts
    {
        /// The session came from another machine.
        bool remote = false;
        /// The pane road its identifier variables name.
        PaneRoad::Kind pane = PaneRoad::Kind::none;
        /// The terminal is one that a script can type into by its tab's device.
        bool scriptTerminal = false;
        /// A script engine runs on this system.
        bool scriptEngine = false;
        /// Keys can be typed into a given window here (an X11 display and the typing tool).
        bool typing = false;
        /// The session named its terminal device.
        bool tty = false;
    };

    static Road road(const Facts& facts);
};

} // namespace corvelle
