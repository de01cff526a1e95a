#pragma once

#include <map>
#include <string>

namespace corvelle::TerminalMeta
{

/// A terminal session's identifiers, as terminal detection records them (TMUX, TMUX_PANE, …).
using Meta = std::map<std::string, std::string>;

/// The value under `key`, or null when the session has none.
const std::string* value(const Meta& meta, const char* key);

/// The server socket out of TMUX, which holds "socket,server pid,session": its first non-empty
/// piece.
std::string tmuxSocket(const std::string& tmux);

/// The pane a session's identifiers name, chosen in the order tmux (TMUX with TMUX_PANE),
/// WezTerm (WEZTERM_PANE), kitty (KITTY_WINDOW_ID with KITTY_LISTEN_ON). The values are as
/// recorded; whoever uses them decides whether they are safe to use.
struct PaneAddress
{
    enum class Kind
    {
        none,
        tmux,
        wezterm,
        kitty,
    };
    Kind kind = Kind::none;
    /// tmux: the server socket out of TMUX; kitty: KITTY_LISTEN_ON; WezTerm: empty.
    std::string server;
    /// tmux: TMUX_PANE; WezTerm: WEZTERM_PANE; kitty: KITTY_WINDOW_ID.
    std::string pane;
};

PaneAddress paneAddress(const Meta& meta);

} // namespace corvelle::TerminalMeta
