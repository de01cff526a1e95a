/*
 * Builds the plan that brings an agent's pane or tab forward. The bundle identifier comes from a
 * fixed name table, a recognized pane address yields one command for that pane, and a tty script
 * can be chosen only when there is no pane address.
 */
#include "core/terminal/JumpPlan.h"

#include "core/terminal/TerminalMeta.h"

#include <string_view>
#include <utility>

namespace corvelle
{
namespace
{

// Names are compared exactly, with case, against the stored terminal name; unlisted names get no
// identifier.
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
    // Set for every pane kind, so the application can be activated even when a command does the
    // selecting.
    plan.bundleID = bundleIDFor(terminal);

    using Kind = TerminalMeta::PaneAddress::Kind;
    const auto pane = TerminalMeta::paneAddress(meta);
    switch (pane.kind) {
    case Kind::tmux:
        plan.command = {{"/usr/bin/env", "tmux", "-S", pane.server, "switch-client", "-t", pane.pane}};
        break;
    case Kind::wezterm:
        plan.command = {{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", pane.pane}};
        break;
    case Kind::kitty:
        plan.command = {
            {"/usr/bin/env", "kitty", "@", "--to", pane.server, "focus-window", "--match", "id:" + pane.pane}};
        break;
    case Kind::none:
        // Needs a stored tty and one of the two terminals whose tabs the script searches. Every
        // other case leaves only the bundle identifier, which may itself be absent.
        plan.useTTYScript = tty.has_value() && (terminal == "iTerm" || terminal == "Terminal");
        break;
    }
    return plan;
}

std::optional<std::string> JumpPlan::bundleIDFor(const std::optional<std::string>& terminal)
{
    if (!terminal)
        return std::nullopt;
    // Linear search; the first matching entry wins.
    for (const auto& [name, bundleID] : kBundleIDs) {
        if (*terminal == name)
            return bundleID;
    }
    return std::nullopt;
}

} // namespace corvelle
