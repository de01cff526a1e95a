#include "core/terminal/PaneRoad.h"

#include "core/base/Text.h"
#include "core/terminal/TerminalMeta.h"

#include <algorithm>

namespace corvelle
{
namespace
{

bool isNumber(std::string_view text)
{
    return !text.empty() && text.size() <= 18
           && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// tmux names panes "%<number>"; anything else could select by session or window name.
bool isTmuxPane(std::string_view pane)
{
    return pane.starts_with('%') && isNumber(pane.substr(1));
}

bool isSocketPath(std::string_view path)
{
    return path.starts_with('/') && !hasControlCharacter(path);
}

std::string tmuxSocket(const PaneRoad::Meta& meta)
{
    return TerminalMeta::tmuxSocket(*TerminalMeta::value(meta, "TMUX"));
}

} // namespace

PaneRoad::Kind PaneRoad::kind(const Meta& meta)
{
    const auto* tmux = TerminalMeta::value(meta, "TMUX");
    const auto* tmuxPane = TerminalMeta::value(meta, "TMUX_PANE");
    const auto* weztermPane = TerminalMeta::value(meta, "WEZTERM_PANE");
    const auto* kittyWindow = TerminalMeta::value(meta, "KITTY_WINDOW_ID");
    const auto* kittyListenOn = TerminalMeta::value(meta, "KITTY_LISTEN_ON");
    if (tmux && tmuxPane)
        return isSocketPath(TerminalMeta::tmuxSocket(*tmux)) && isTmuxPane(*tmuxPane) ? Kind::tmux : Kind::refused;
    if (weztermPane)
        return isNumber(*weztermPane) ? Kind::wezterm : Kind::refused;
    if (kittyWindow && kittyListenOn) {
        // Only a socket file: an abstract socket or a TCP address could be anyone's.
        const std::string_view address(*kittyListenOn);
        return address.starts_with("unix:") && isSocketPath(address.substr(5)) && isNumber(*kittyWindow)
                   ? Kind::kitty
                   : Kind::refused;
    }
    return Kind::none;
}

std::vector<PaneRoad::Command> PaneRoad::focusCommands(const Meta& meta)
{
    switch (kind(meta)) {
    case Kind::tmux: {
        // select-window and select-pane work on the server itself, attached client or not.
        const auto socket = tmuxSocket(meta);
        const auto& pane = meta.at("TMUX_PANE");
        return {{"/usr/bin/env", "tmux", "-S", socket, "select-window", "-t", pane},
                {"/usr/bin/env", "tmux", "-S", socket, "select-pane", "-t", pane}};
    }
    case Kind::wezterm:
        return {{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", meta.at("WEZTERM_PANE")}};
    case Kind::kitty:
        return {{"/usr/bin/env",
                 "kitty",
                 "@",
                 "--to",
                 meta.at("KITTY_LISTEN_ON"),
                 "focus-window",
                 "--match",
                 "id:" + meta.at("KITTY_WINDOW_ID")}};
    case Kind::none:
    case Kind::refused:
        break;
    }
    return {};
}

std::optional<PaneRoad::Command> PaneRoad::switchClientCommand(const Meta& meta)
{
    if (kind(meta) != Kind::tmux)
        return std::nullopt;
    return Command{"/usr/bin/env", "tmux", "-S", tmuxSocket(meta), "switch-client", "-t", meta.at("TMUX_PANE")};
}

std::optional<PaneRoad::Command> PaneRoad::listClientsCommand(const Meta& meta)
{
    if (kind(meta) != Kind::tmux)
        return std::nullopt;
    return Command{"/usr/bin/env",
                   "tmux",
                   "-S",
                   tmuxSocket(meta),
                   "list-clients",
                   "-t",
                   meta.at("TMUX_PANE"),
                   "-F",
                   "#{client_activity} #{client_tty}"};
}

std::optional<std::string> PaneRoad::latestClientTTY(std::string_view listing)
{
    std::optional<std::string> latest;
    unsigned long long latestActivity = 0;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        const std::string_view line = listing.substr(0, end);
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos || !isNumber(line.substr(0, blank)))
            continue;
        const std::string_view tty = line.substr(blank + 1);
        if (!tty.starts_with("/dev/") || tty.size() <= 5 || hasControlCharacter(tty))
            continue;
        const auto activity = std::stoull(std::string(line.substr(0, blank)));
        if (!latest || activity > latestActivity) {
            latest = std::string(tty);
            latestActivity = activity;
        }
    }
    return latest;
}

std::optional<PaneRoad::Command> PaneRoad::keyCommand(const Meta& meta, const std::string& tmuxKey)
{
    if (kind(meta) != Kind::tmux || tmuxKey.empty() || hasControlCharacter(tmuxKey))
        return std::nullopt;
    return Command{"/usr/bin/env", "tmux", "-S", tmuxSocket(meta), "send-keys", "-t", meta.at("TMUX_PANE"), tmuxKey};
}

bool PaneRoad::acceptableText(std::string_view text)
{
    return !hasControlCharacter(text);
}

} // namespace corvelle
