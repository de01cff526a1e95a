/*
 * Checks that paneAddress turns recorded terminal variables into a single address. It tries the
 * tmux kind, then wezterm, then kitty, and accepts a kind only when every variable that kind needs
 * is present; otherwise it falls through to the next kind or to none.
 */
#include "core/terminal/TerminalMeta.h"

#include <gtest/gtest.h>

using namespace corvelle;

TEST(TerminalMeta, PaneAddressTakesTmuxThenWezTermThenKittyAndOnlyWholeAddresses)
{
    using Kind = TerminalMeta::PaneAddress::Kind;
    struct Case
    {
        const char* name;
        TerminalMeta::Meta meta;
        Kind kind;
        std::string server;
        std::string pane;
    };
    // The tmux server is the text before the PID and index fields, and a leading comma is dropped,
    // as ",/tmp/s,1,0" gives "/tmp/s". The wezterm kind has no server. The kitty kind takes its
    // server from KITTY_LISTEN_ON and its pane from KITTY_WINDOW_ID.
    const Case cases[] = {
        {"nothing", {{"TERM_PROGRAM", "xterm"}}, Kind::none, "", ""},
        {"tmux", {{"TMUX", "/tmp/t/default,42,0"}, {"TMUX_PANE", "%3"}}, Kind::tmux, "/tmp/t/default", "%3"},
        {"tmux before the others",
         {{"TMUX", ",/tmp/s,1,0"},
          {"TMUX_PANE", "%0"},
          {"WEZTERM_PANE", "7"},
          {"KITTY_WINDOW_ID", "2"},
          {"KITTY_LISTEN_ON", "unix:/tmp/k"}},
         Kind::tmux,
         "/tmp/s",
         "%0"},
        {"tmux without its pane falls to WezTerm",
         {{"TMUX", "/tmp/s,1,0"}, {"WEZTERM_PANE", "7"}},
         Kind::wezterm,
         "",
         "7"},
        {"WezTerm before kitty",
         {{"WEZTERM_PANE", "7"}, {"KITTY_WINDOW_ID", "2"}, {"KITTY_LISTEN_ON", "unix:/tmp/k"}},
         Kind::wezterm,
         "",
         "7"},
        {"kitty", {{"KITTY_WINDOW_ID", "2"}, {"KITTY_LISTEN_ON", "unix:/tmp/k"}}, Kind::kitty, "unix:/tmp/k", "2"},
        {"kitty without its address", {{"KITTY_WINDOW_ID", "2"}}, Kind::none, "", ""},
        // The values are passed on as recorded; the roads judge them.
        {"odd values kept", {{"TMUX", "relative,1,0"}, {"TMUX_PANE", "main"}}, Kind::tmux, "relative", "main"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = TerminalMeta::paneAddress(c.meta);
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_EQ(address.server, c.server);
        EXPECT_EQ(address.pane, c.pane);
    }
}
