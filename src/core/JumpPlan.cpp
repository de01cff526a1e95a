/*
 * Builds a JumpPlan that says how to bring an agent session's terminal to the front. make takes
 * the bundle ID from a fixed table of terminal names. It then picks a command from the first
 * matching set of meta entries, in this order: TMUX with TMUX_PANE, then WEZTERM_PANE, then
 * KITTY_WINDOW_ID with KITTY_LISTEN_ON. Only when none matches does it consider the TTY-script
 * flag.
 */
#include "core/JumpPlan.h"

#include <string_view>
#include <utility>

namespace corvelle
{
namespace
{

// Terminal names mapped to application bundle identifiers; the lookup is exact and case-sensitive,
// so an unlisted or differently cased name gets none.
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

// Pointer into meta, or null when the key is absent; it stays valid only while meta lives.
const std::string* find(const JumpPlan::Meta& meta, const char* key)
{
    const auto found = meta.find(key);
    return found == meta.end() ? nullptr : &found->second;
}

// TMUX holds "socket,server pid,session"; the socket is its first non-empty piece.
std::string tmuxSocket(const std::string& tmux)
{
    std::string_view rest(tmux);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto piece = rest.substr(0, comma);
        if (!piece.empty())
            return std::string(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return {};
}

} // namespace

JumpPlan
JumpPlan::make(const std::optional<std::string>& terminal, const std::optional<std::string>& tty, const Meta& meta)
{
    JumpPlan plan;
    plan.bundleID = bundleIDFor(terminal);

    const auto* tmux = find(meta, "TMUX");
    const auto* tmuxPane = find(meta, "TMUX_PANE");
    const auto* weztermPane = find(meta, "WEZTERM_PANE");
    const auto* kittyWindow = find(meta, "KITTY_WINDOW_ID");
    const auto* kittyListenOn = find(meta, "KITTY_LISTEN_ON");
    // A half pair, such as TMUX without TMUX_PANE, falls through to the next case.
    if (tmux && tmuxPane) {
        plan.command = {{"/usr/bin/env", "tmux", "-S", tmuxSocket(*tmux), "switch-client", "-t", *tmuxPane}};
    } else if (weztermPane) {
        plan.command = {{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", *weztermPane}};
    } else if (kittyWindow && kittyListenOn) {
        plan.command = {
            {"/usr/bin/env", "kitty", "@", "--to", *kittyListenOn, "focus-window", "--match", "id:" + *kittyWindow}};
    } else {
        // An absent terminal compares unequal to both names; when this is false the plan carries
        // neither a command nor the script.
        plan.useTTYScript = tty.has_value() && (terminal == "iTerm" || terminal == "Terminal");
    }
    return plan;
}

std::optional<std::string> JumpPlan::bundleIDFor(const std::optional<std::string>& terminal)
{
    // No terminal name means no bundle ID.
    if (!terminal)
        return std::nullopt;
    for (const auto& [name, bundleID] : kBundleIDs) {
        if (*terminal == name)
            return bundleID;
    }
    return std::nullopt;
}

} // namespace corvelle
