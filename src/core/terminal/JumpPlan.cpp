#include "core/terminal/JumpPlan.h"

#include "core/terminal/TerminalMeta.h"

#include <string_view>
#include <utility>

namespace corvelle
{
namespace
{

const std::pair<const char*, const char*> kBundleIDs[] = {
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
};

} // namespace

JumpPlan
JumpPlan::make(const std::optional<std::string>& terminal, const std::optional<std::string>& tty, const Meta& meta)
{
    JumpPlan plan;
    plan.bundleID = bundleIDFor(terminal);

    const auto* tmux = TerminalMeta::value(meta, "TMUX");
    const auto* tmuxPane = TerminalMeta::value(meta, "TMUX_PANE");
    const auto* weztermPane = TerminalMeta::value(meta, "WEZTERM_PANE");
    const auto* kittyWindow = TerminalMeta::value(meta, "KITTY_WINDOW_ID");
    const auto* kittyListenOn = TerminalMeta::value(meta, "KITTY_LISTEN_ON");
    if (tmux && tmuxPane) {
        plan.command = {
            {"/usr/bin/env", "tmux", "-S", TerminalMeta::tmuxSocket(*tmux), "switch-client", "-t", *tmuxPane}};
    } else if (weztermPane) {
        plan.command = {{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", *weztermPane}};
    } else if (kittyWindow && kittyListenOn) {
        plan.command = {
            {"/usr/bin/env", "kitty", "@", "--to", *kittyListenOn, "focus-window", "--match", "id:" + *kittyWindow}};
    } else {
        plan.useTTYScript = tty.has_value() && (terminal == "iTerm" || terminal == "Terminal");
    }
    return plan;
}

std::optional<std::string> JumpPlan::bundleIDFor(const std::optional<std::string>& terminal)
{
    if (!terminal)
        return std::nullopt;
    for (const auto& [name, bundleID] : kBundleIDs) {
        if (*terminal == name)
            return bundleID;
    }
    return std::nullopt;
}

} // namespace corvelle
