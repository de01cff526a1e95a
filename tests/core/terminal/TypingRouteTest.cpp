/*
 * Checks the single road that TypingRoute::road picks from a session's facts: pane, script, window
 * or none.
 */
#include "core/terminal/TypingRoute.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

using Road = TypingRoute::Road;
using Kind = PaneRoad::Kind;

TEST(TypingRoute, OneRoadForEverySession)
{
    struct Case
    {
        const char* name;
        TypingRoute::Facts facts;
        Road expected;
    };
    // The rules shown here: any remote session gets none. A usable pane wins even without typing
    // or a terminal device, while a refused pane gives none rather than falling back to window.
    // The script road needs both a script terminal and a running script engine. Window and script
    // both need a typing tool and a terminal device. Facts left out of each initializer keep their
    // default values.
    const Case cases[] = {
        {"tmux pane", {.pane = Kind::tmux, .typing = true, .tty = true}, Road::pane},
        {"tmux pane without a display", {.pane = Kind::tmux}, Road::pane},
        {"wezterm pane", {.pane = Kind::wezterm}, Road::pane},
        {"kitty window", {.pane = Kind::kitty}, Road::pane},
        {"pane variables that could point elsewhere", {.pane = Kind::refused, .typing = true, .tty = true}, Road::none},
        {"remote tmux pane", {.remote = true, .pane = Kind::tmux}, Road::none},
        {"remote plain terminal", {.remote = true, .typing = true, .tty = true}, Road::none},
        {"xterm", {.typing = true, .tty = true}, Road::window},
        // GNOME Terminal and Xfce Terminal carry the name of a terminal a script can reach.
        {"a terminal named Terminal where no script runs",
         {.scriptTerminal = true, .typing = true, .tty = true},
         Road::window},
        {"a script terminal where a script engine runs",
         {.scriptTerminal = true, .scriptEngine = true, .typing = true, .tty = true},
         Road::script},
        {"a script engine does not make other terminals scriptable",
         {.scriptEngine = true, .typing = true, .tty = true},
         Road::window},
        {"no typing tool or display", {.scriptTerminal = true, .tty = true}, Road::none},
        {"no terminal device", {.typing = true}, Road::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TypingRoute::road(c.facts), c.expected);
    }
}

} // namespace
