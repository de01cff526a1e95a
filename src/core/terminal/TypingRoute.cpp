#include "core/terminal/TypingRoute.h"

namespace corvelle
{

TypingRoute::Road TypingRoute::road(const Facts& facts)
{
    if (facts.remote)
        return Road::none;
    switch (facts.pane) {
    case PaneRoad::Kind::refused:
        // The variables point somewhere that may not be this session: no road at all, not even
        // typing, which would land in the pane the terminal happens to show.
        return Road::none;
    case PaneRoad::Kind::tmux:
    case PaneRoad::Kind::wezterm:
    case PaneRoad::Kind::kitty:
        return Road::pane;
    case PaneRoad::Kind::none:
        break;
    }
    // A terminal named like one a script can reach is typed into like any other where no script
    // runs (GNOME Terminal and Xfce Terminal carry that name here).
    if (facts.scriptTerminal && facts.scriptEngine)
        return Road::script;
    if (facts.typing && facts.tty)
        return Road::window;
    return Road::none;
}

} // namespace corvelle
