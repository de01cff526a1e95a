/*
 * Checks PaneRoad, which reads a pane's metadata (tmux, WezTerm or kitty variables) to decide
 * which tool can reach the pane. It then builds argument vectors to focus the pane, send it a key,
 * switch a tmux client to it and list tmux clients. Metadata that is malformed, or could name some
 * other target, is classified as refused rather than none, and no commands are built from it.
 * Further cases cover which text may be typed into a pane and how the latest tmux client's
 * terminal is picked from a client listing.
 */
#include "core/terminal/PaneRoad.h"

#include <gtest/gtest.h>

using namespace corvelle;

TEST(PaneRoad, NamesTheRoadAndRefusesValuesThatCouldPointElsewhere)
{
    using Kind = PaneRoad::Kind;
    struct Case
    {
        const char* name;
        PaneRoad::Meta meta;
        Kind expected;
    };
    // For tmux, both TMUX and TMUX_PANE must be set. The socket is the first non-empty comma
    // piece, and it must be an absolute path with no control characters. The pane must be "%"
    // followed by digits. A tmux or kitty variable without its partner gives none, not refused.
    // tmux is checked ahead of kitty. A WezTerm pane must be all digits. kitty needs a numeric
    // window id and "unix:" followed by an absolute path.
    const Case cases[] = {
        {"nothing", {}, Kind::none},
        {"tmux", {{"TMUX", "/tmp/tmux-1000/default,42,0"}, {"TMUX_PANE", "%3"}}, Kind::tmux},
        {"tmux, socket after an empty piece", {{"TMUX", ",/tmp/s,1,0"}, {"TMUX_PANE", "%0"}}, Kind::tmux},
        {"tmux without its pane is no road", {{"TMUX", "/tmp/s,1,0"}}, Kind::none},
        {"tmux, relative socket", {{"TMUX", "default,42,0"}, {"TMUX_PANE", "%3"}}, Kind::refused},
        {"tmux, no socket", {{"TMUX", ",,"}, {"TMUX_PANE", "%3"}}, Kind::refused},
        {"tmux, pane named by session", {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "work:1"}}, Kind::refused},
        {"tmux, pane with an option", {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "-t%3"}}, Kind::refused},
        {"tmux, bare percent", {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%"}}, Kind::refused},
        {"tmux, control character in the socket", {{"TMUX", "/tmp/s\n,1,0"}, {"TMUX_PANE", "%3"}}, Kind::refused},
        {"tmux wins over kitty",
         {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%1"}, {"KITTY_WINDOW_ID", "1"}, {"KITTY_LISTEN_ON", "unix:/k"}},
         Kind::tmux},
        {"wezterm", {{"WEZTERM_PANE", "12"}}, Kind::wezterm},
        {"wezterm, not a number", {{"WEZTERM_PANE", "12 --cwd /"}}, Kind::refused},
        {"wezterm, empty", {{"WEZTERM_PANE", ""}}, Kind::refused},
        {"kitty", {{"KITTY_WINDOW_ID", "4"}, {"KITTY_LISTEN_ON", "unix:/tmp/kitty-99"}}, Kind::kitty},
        {"kitty, abstract socket", {{"KITTY_WINDOW_ID", "4"}, {"KITTY_LISTEN_ON", "unix:@kitty"}}, Kind::refused},
        {"kitty, tcp", {{"KITTY_WINDOW_ID", "4"}, {"KITTY_LISTEN_ON", "tcp:localhost:5000"}}, Kind::refused},
        {"kitty, relative socket", {{"KITTY_WINDOW_ID", "4"}, {"KITTY_LISTEN_ON", "unix:kitty"}}, Kind::refused},
        {"kitty, window id not a number", {{"KITTY_WINDOW_ID", "all"}, {"KITTY_LISTEN_ON", "unix:/k"}}, Kind::refused},
        {"kitty without its address is no road", {{"KITTY_WINDOW_ID", "4"}}, Kind::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneRoad::kind(c.meta), c.expected);
        // Only a road that is taken has commands.
        const bool road = c.expected == Kind::tmux || c.expected == Kind::wezterm || c.expected == Kind::kitty;
        // Commands come back non-empty exactly for the three reachable kinds, and never for none
        // or refused.
        EXPECT_EQ(!PaneRoad::focusCommands(c.meta).empty(), road);
    }
}

TEST(PaneRoad, FocusesATmuxPaneOnItsOwnServerWithoutNeedingAClient)
{
    const PaneRoad::Meta meta{{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%7"}};
    // Every command starts with /usr/bin/env, and tmux is pointed at the socket from TMUX with -S,
    // so no attached client is needed. The window is selected before the pane, and the test
    // expects that order.
    const std::vector<PaneRoad::Command> expected{
        {"/usr/bin/env", "tmux", "-S", "/tmp/s", "select-window", "-t", "%7"},
        {"/usr/bin/env", "tmux", "-S", "/tmp/s", "select-pane", "-t", "%7"},
    };
    EXPECT_EQ(PaneRoad::focusCommands(meta), expected);
    EXPECT_EQ(PaneRoad::switchClientCommand(meta),
              (PaneRoad::Command{"/usr/bin/env", "tmux", "-S", "/tmp/s", "switch-client", "-t", "%7"}));
    EXPECT_EQ(PaneRoad::keyCommand(meta, "Escape"),
              (PaneRoad::Command{"/usr/bin/env", "tmux", "-S", "/tmp/s", "send-keys", "-t", "%7", "Escape"}));
    // An empty key name, or a road other than tmux, gives no send-keys or switch-client command.
    EXPECT_EQ(PaneRoad::keyCommand(meta, ""), std::nullopt);
    EXPECT_EQ(PaneRoad::keyCommand({{"WEZTERM_PANE", "1"}}, "Escape"), std::nullopt);
    EXPECT_EQ(PaneRoad::switchClientCommand({{"WEZTERM_PANE", "1"}}), std::nullopt);
    EXPECT_EQ(PaneRoad::focusCommands({{"KITTY_WINDOW_ID", "4"}, {"KITTY_LISTEN_ON", "unix:/k"}}),
              (std::vector<PaneRoad::Command>{
                  {"/usr/bin/env", "kitty", "@", "--to", "unix:/k", "focus-window", "--match", "id:4"}}));
    EXPECT_EQ(PaneRoad::focusCommands({{"WEZTERM_PANE", "12"}}),
              (std::vector<PaneRoad::Command>{{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", "12"}}));
}

TEST(PaneRoad, TextWithNulOrALineBreakIsNeverTyped)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool acceptable;
    };
    // The cases refuse NUL, line feed, carriage return, escape, other C0 controls and the C1 case,
    // and they accept a leading dash and non-ASCII UTF-8 text.
    const Case cases[] = {
        {"plain", "yes, go on", true},
        {"option-like", "-x hello", true},
        {"unicode", "gr\xc3\xbc\xc3\x9f dich", true},
        {"NUL", std::string("a\0b", 3), false},
        {"line feed", "one\ntwo", false},
        {"carriage return", "one\rtwo", false},
        {"escape", "a\x1b[Bb", false},
        {"control-C", "stop\x03", false},
        {"C1 next line", "a\xc2\x85z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneRoad::acceptableText(c.text), c.acceptable);
    }
}

TEST(PaneRoad, FindsTheTerminalOfTheMostRecentTmuxClient)
{
    const PaneRoad::Meta meta{{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%7"}};
    // The format asks tmux for one line per client: its activity value, a space, then its tty.
    EXPECT_EQ(PaneRoad::listClientsCommand(meta),
              (PaneRoad::Command{"/usr/bin/env",
                                 "tmux",
                                 "-S",
                                 "/tmp/s",
                                 "list-clients",
                                 "-t",
                                 "%7",
                                 "-F",
                                 "#{client_activity} #{client_tty}"}));
    EXPECT_EQ(PaneRoad::listClientsCommand({{"WEZTERM_PANE", "1"}}), std::nullopt);
    struct Case
    {
        const char* name;
        const char* listing;
        std::optional<std::string> expected;
    };
    // The line with the largest activity value wins. In the garbage case "x" is not a number, "12"
    // has no tty, "pts/3" lacks "/dev/", and "/dev/" has nothing after it. That leaves "5
    // /dev/pts/6" as the only valid line, so it wins despite its small number.
    const Case cases[] = {
        {"none attached", "", std::nullopt},
        {"one", "1765700000 /dev/pts/4\n", "/dev/pts/4"},
        {"the latest of several", "1765700000 /dev/pts/4\n1765700090 /dev/pts/9\n1765700010 /dev/pts/2", "/dev/pts/9"},
        {"garbage lines skipped", "x /dev/pts/1\n12\n1765700000 pts/3\n1765700001 /dev/\n5 /dev/pts/6\n", "/dev/pts/6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PaneRoad::latestClientTTY(c.listing), c.expected);
    }
}
