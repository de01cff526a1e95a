/*
 * Turns a terminal session's recorded identifier variables into the address of one pane.
 * paneAddress reads them through value, which points into the map without copying, takes the tmux
 * server from TMUX through tmuxSocket, and uses the first terminal whose variables are all
 * present.
 */
#include "core/terminal/TerminalMeta.h"

#include "core/base/Text.h"

#include <string_view>

namespace corvelle::TerminalMeta
{

const std::string* value(const Meta& meta, const char* key)
{
    const auto found = meta.find(key);
    return found == meta.end() ? nullptr : &found->second;
}

std::string tmuxSocket(const std::string& tmux)
{
    // For example, TMUX "sock,42,0" gives "sock"; a value with no non-empty piece gives an empty
    // socket.
    const auto pieces = splitText(tmux, ",", true);
    return pieces.empty() ? std::string() : std::string(pieces.front());
}

PaneAddress paneAddress(const Meta& meta)
{
    const auto* tmux = value(meta, "TMUX");
    const auto* tmuxPane = value(meta, "TMUX_PANE");
    const auto* weztermPane = value(meta, "WEZTERM_PANE");
    const auto* kittyWindow = value(meta, "KITTY_WINDOW_ID");
    const auto* kittyListenOn = value(meta, "KITTY_LISTEN_ON");
    // tmux needs both variables: TMUX without TMUX_PANE falls through to WezTerm, then to kitty.
    if (tmux && tmuxPane)
        return {PaneAddress::Kind::tmux, tmuxSocket(*tmux), *tmuxPane};
    if (weztermPane)
        return {PaneAddress::Kind::wezterm, {}, *weztermPane};
    if (kittyWindow && kittyListenOn)
        return {PaneAddress::Kind::kitty, *kittyListenOn, *kittyWindow};
    return {};
}

} // namespace corvelle::TerminalMeta
