/*
 * Tests JumpPlan::make, which picks how to bring a terminal session forward: an optional command
 * to run, a flag for focusing by tty, and an app bundle ID. It also tests JumpPlan::bundleIDFor,
 * which maps exact terminal names to bundle IDs. Both tests are tables whose results are compared
 * whole.
 */
#include "core/terminal/JumpPlan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvelle;
using Args = std::vector<std::string>;

TEST(JumpPlan, MakePicksTheFirstUsableIdentifier)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> terminal;
        std::optional<std::string> tty;
        JumpPlan::Meta meta;
        JumpPlan expected;
    };
    // The tried order is tmux (which needs both TMUX and TMUX_PANE), then WezTerm, then kitty with
    // a socket. The tty flag is true only for iTerm and Terminal when a tty is known. The bundle
    // ID follows the terminal name rather than the route taken, so the tmux case still activates
    // Ghostty's app.
    const Case cases[] = {
        {"tmux pane on its own socket",
         "Ghostty",
         "ttys003",
         {{"TMUX", "/tmp/tmux-501/default,4242,0"}, {"TMUX_PANE", "%7"}, {"WEZTERM_PANE", "1"}},
         {Args{"/usr/bin/env", "tmux", "-S", "/tmp/tmux-501/default", "switch-client", "-t", "%7"},
          false,
          "com.mitchellh.ghostty"}},
        {"tmux socket is the first non-empty piece",
         std::nullopt,
         std::nullopt,
         {{"TMUX", ",,/tmp/s,1,0"}, {"TMUX_PANE", "%1"}},
         {Args{"/usr/bin/env", "tmux", "-S", "/tmp/s", "switch-client", "-t", "%1"}, false, std::nullopt}},
        {"tmux without any socket piece",
         "tmux",
         std::nullopt,
         {{"TMUX", ",,"}, {"TMUX_PANE", "%1"}},
         {Args{"/usr/bin/env", "tmux", "-S", "", "switch-client", "-t", "%1"}, false, std::nullopt}},
        {"tmux pane without TMUX falls through to WezTerm",
         "WezTerm",
         std::nullopt,
         {{"TMUX_PANE", "%1"}, {"WEZTERM_PANE", "12"}},
         {Args{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", "12"}, false, "com.github.wez.wezterm"}},
        {"kitty window with its socket",
         "kitty",
         std::nullopt,
         {{"KITTY_WINDOW_ID", "3"}, {"KITTY_LISTEN_ON", "unix:/tmp/kitty-1"}},
         {Args{"/usr/bin/env", "kitty", "@", "--to", "unix:/tmp/kitty-1", "focus-window", "--match", "id:3"},
          false,
          "net.kovidgoyal.kitty"}},
        {"kitty window without a socket: activation only",
         "kitty",
         "ttys004",
         {{"KITTY_WINDOW_ID", "3"}},
         {std::nullopt, false, "net.kovidgoyal.kitty"}},
        {"iTerm tab by tty",
         "iTerm",
         "ttys004",
         {{"ITERM_SESSION_ID", "w0t0p0:X"}},
         {std::nullopt, true, "com.googlecode.iterm2"}},
        {"Terminal tab by tty", "Terminal", "/dev/ttys001", {}, {std::nullopt, true, "com.apple.Terminal"}},
        {"Terminal without tty", "Terminal", std::nullopt, {}, {std::nullopt, false, "com.apple.Terminal"}},
        {"other terminal with tty", "Warp", "ttys002", {}, {std::nullopt, false, "dev.warp.Warp-Stable"}},
        {"nothing known", std::nullopt, std::nullopt, {}, {std::nullopt, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JumpPlan::make(c.terminal, c.tty, c.meta), c.expected);
    }
}

TEST(JumpPlan, BundleIDForExactNamesOnly)
{
    struct Case
    {
        std::optional<std::string> terminal;
        std::optional<std::string> expected;
    };
    // Names must match exactly and case-sensitively, so "Kitty" gets nothing while "kitty" does.
    // tmux, Zellij, the empty string and no name all give nullopt.
    const Case cases[] = {
        {"Ghostty", "com.mitchellh.ghostty"},
        {"iTerm", "com.googlecode.iterm2"},
        {"Terminal", "com.apple.Terminal"},
        {"Warp", "dev.warp.Warp-Stable"},
        {"WezTerm", "com.github.wez.wezterm"},
        {"kitty", "net.kovidgoyal.kitty"},
        {"Alacritty", "org.alacritty"},
        {"Hyper", "co.zeit.hyper"},
        {"Tabby", "org.tabby"},
        {"Rio", "com.raphaelamorim.rio"},
        {"Wave", "dev.commandline.waveterm"},
        {"Zed", "dev.zed.Zed"},
        {"VS Code", "com.microsoft.VSCode"},
        {"Cursor", "com.todesktop.230313mzl4w4u92"},
        {"Windsurf", "com.exafunction.windsurf"},
        {"Kitty", std::nullopt},
        {"tmux", std::nullopt},
        {"Zellij", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal.value_or("(none)"));
        EXPECT_EQ(JumpPlan::bundleIDFor(c.terminal), c.expected);
    }
}
