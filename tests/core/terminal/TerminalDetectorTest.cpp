/*
 * Checks three things about the terminal detector: how it names a terminal from an environment
 * map, which variables it carries along as metadata, and how it matches a list of process paths.
 * detect returns a struct whose name and meta fields are compared, while displayName and
 * nameFromProcessList return plain strings. Every test is a case table that pins down an order of
 * precedence: dedicated variables beat TERM_PROGRAM, a variable counts when present even if empty,
 * and the nearest ancestor path wins.
 */
#include "core/terminal/TerminalDetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvelle;
using Env = TerminalDetector::Environment;

TEST(TerminalDetector, DetectNamesTheTerminalFromTheEnvironment)
{
    struct Case
    {
        const char* name;
        Env env;
        std::optional<std::string> expected;
    };
    // Most cases pair a winning variable with one ranked lower, so the table fixes the detector's
    // order. TERMINAL_EMULATOR is matched case-sensitively, an empty TERM_PROGRAM gives no name,
    // and an unknown TERM_PROGRAM passes through unchanged.
    const Case cases[] = {
        {"nothing known", {{"HOME", "/home/me"}, {"TERM", "xterm-256color"}}, std::nullopt},
        {"Ghostty resources win over tmux", {{"GHOSTTY_RESOURCES_DIR", "/x"}, {"TMUX", "/tmp/s,1,0"}}, "Ghostty"},
        {"Ghostty bin folder, even empty", {{"GHOSTTY_BIN_DIR", ""}, {"KITTY_WINDOW_ID", "1"}}, "Ghostty"},
        {"WezTerm pane", {{"WEZTERM_PANE", "3"}, {"TERM_PROGRAM", "tmux"}}, "WezTerm"},
        {"WezTerm by TERM_PROGRAM", {{"TERM_PROGRAM", "WezTerm"}}, "WezTerm"},
        {"kitty", {{"KITTY_WINDOW_ID", "2"}, {"ALACRITTY_SOCKET", "/s"}}, "kitty"},
        {"Alacritty window", {{"ALACRITTY_WINDOW_ID", "7"}, {"ZELLIJ", "0"}}, "Alacritty"},
        {"Alacritty socket", {{"ALACRITTY_SOCKET", "/s"}}, "Alacritty"},
        {"Zellij", {{"ZELLIJ", "0"}, {"TERM_PROGRAM", "iTerm.app"}}, "Zellij"},
        {"JetBrains", {{"TERMINAL_EMULATOR", "JetBrains-JediTerm"}, {"TERM_PROGRAM", "vscode"}}, "JetBrains"},
        {"JetBrains is case-sensitive", {{"TERMINAL_EMULATOR", "jetbrains"}}, std::nullopt},
        {"tmux inside a terminal that sets nothing else", {{"TERM_PROGRAM", "tmux"}, {"TMUX_PANE", "%1"}}, "tmux"},
        {"ghostty TERM_PROGRAM", {{"TERM_PROGRAM", "ghostty"}}, "Ghostty"},
        {"empty TERM_PROGRAM", {{"TERM_PROGRAM", ""}}, std::nullopt},
        {"iTerm", {{"TERM_PROGRAM", "iTerm.app"}, {"ITERM_SESSION_ID", "w0t0p0:ABC"}}, "iTerm"},
        {"Apple Terminal", {{"TERM_PROGRAM", "Apple_Terminal"}}, "Terminal"},
        {"unknown program kept as it is", {{"TERM_PROGRAM", "MyTerm 2"}}, "MyTerm 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalDetector::detect(c.env).name, c.expected);
    }
}

TEST(TerminalDetector, DetectCarriesOnlyTheIdentifierVariables)
{
    // Only exact identifier names survive: a near-miss such as WEZTERM_PANEL and unrelated
    // variables like PATH are dropped, while an empty value is kept.
    const Env env{
        {"GHOSTTY_RESOURCES_DIR", "/x"},
        {"TMUX", "/tmp/tmux-501/default,4242,0"},
        {"TMUX_PANE", "%3"},
        {"KITTY_LISTEN_ON", ""},
        {"ITERM_SESSION_ID", "w0t1p0:ABC"},
        {"WEZTERM_PANEL", "not an identifier"},
        {"PATH", "/usr/bin"},
    };
    const auto detection = TerminalDetector::detect(env);
    EXPECT_EQ(detection.name, "Ghostty");
    EXPECT_EQ(detection.meta,
              (std::map<std::string, std::string>{{"TMUX", "/tmp/tmux-501/default,4242,0"},
                                                  {"TMUX_PANE", "%3"},
                                                  {"KITTY_LISTEN_ON", ""},
                                                  {"ITERM_SESSION_ID", "w0t1p0:ABC"}}));
    // An empty environment gives empty metadata.
    EXPECT_TRUE(TerminalDetector::detect({}).meta.empty());
}

TEST(TerminalDetector, DisplayNameTellsTheEditorsApart)
{
    struct Case
    {
        const char* name;
        std::string termProgram;
        Env env;
        std::string expected;
    };
    // Editor hints from the askpass paths or the bundle id are matched case-insensitively as
    // substrings, and only when TERM_PROGRAM is exactly vscode. Among hints, the first editor in
    // the table's order wins, as the "CURSOR" bundle id shows. Other names use an exact,
    // case-sensitive table, except the one name in the last case, which matches in any case
    // anywhere in the text.
    const Case cases[] = {
        {"plain VS Code", "vscode", {}, "VS Code"},
        {"Cursor's bundle id says nothing of cursor",
         "vscode",
         {{"__CFBundleIdentifier", "com.todesktop.230313mzl4w4u92"}},
         "VS Code"},
        {"Cursor by its application folder",
         "vscode",
         {{"VSCODE_GIT_ASKPASS_MAIN",
           "/Applications/Cursor.app/Contents/Resources/app/extensions/git/dist/askpass-main.js"}},
         "Cursor"},
        {"Windsurf by the node path",
         "vscode",
         {{"VSCODE_GIT_ASKPASS_NODE", "/Applications/Windsurf.app/x"}},
         "Windsurf"},
        {"Antigravity by bundle id", "vscode", {{"__CFBundleIdentifier", "com.google.AntiGravity"}}, "Antigravity"},
        {"cursor is tested before windsurf",
         "vscode",
         {{"VSCODE_GIT_ASKPASS_MAIN", "/opt/windsurf"}, {"__CFBundleIdentifier", "CURSOR"}},
         "Cursor"},
        {"hints only count for vscode", "Tabby", {{"VSCODE_GIT_ASKPASS_MAIN", "/Applications/Cursor.app"}}, "Tabby"},
        {"Warp", "WarpTerminal", {}, "Warp"},
        {"Hyper", "Hyper", {}, "Hyper"},
        {"Rio", "rio", {}, "Rio"},
        {"Zed", "zed", {}, "Zed"},
        {"Wave", "waveterm", {}, "Wave"},
        {"exact match only", "Rio", {}, "Rio"},
        {"case-sensitive table", "iterm.app", {}, "iterm.app"},
        {"ghostty in any case", "xGhOsTtY-nightly", {}, "Ghostty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalDetector::displayName(c.termProgram, c.env), c.expected);
    }
}

TEST(TerminalDetector, NameFromProcessListPrefersTheNearestAncestor)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> paths;
        std::optional<std::string> expected;
    };
    // Paths run from the nearest ancestor outward, and the first path that matches anything
    // decides. Within one path, earlier table rows win. A match is a case-insensitive substring
    // anywhere in the path, even inside a longer folder name, and bytes that are not UTF-8 do not
    // stop it.
    const Case cases[] = {
        {"shell under iTerm2", {"/bin/zsh", "/Applications/iTerm.app/Contents/MacOS/iTerm2"}, "iTerm"},
        {"plain substring match", {"/Users/mario/bin/agent"}, "Rio"},
        {"nearest ancestor wins", {"/usr/bin/kitty", "/Applications/iTerm.app/Contents/MacOS/iTerm2"}, "kitty"},
        {"earlier table row wins within a path", {"/opt/wezterm/kitty"}, "WezTerm"},
        {"case-insensitive", {"/USR/BIN/ALACRITTY"}, "Alacritty"},
        {"Electron means VS Code", {"/Applications/Visual Studio Code.app/Contents/MacOS/Electron"}, "VS Code"},
        {"Terminal", {"/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal"}, "Terminal"},
        {"nothing known", {"/bin/bash", "/usr/sbin/sshd"}, std::nullopt},
        {"empty list", {}, std::nullopt},
        {"path that is not UTF-8", {"/opt/\xff\xfe/GHOSTTY"}, "Ghostty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalDetector::nameFromProcessList(c.paths), c.expected);
    }
}
