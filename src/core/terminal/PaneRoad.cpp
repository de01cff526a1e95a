/*
 * Turns a session's pane variables into tmux, WezTerm or kitty command lines. Each public method
 * first reads the address through TerminalMeta::paneAddress and classifies it with kindOf; an
 * address whose socket, pane id or kitty address fails the checks gets no command at all. Each
 * command is an argument vector that starts with /usr/bin/env and the tool's name. latestClientTTY
 * parses the output of listClientsCommand so a caller can learn which terminal device shows the
 * pane.
 */
#include "core/terminal/PaneRoad.h"

#include "core/base/Text.h"
#include "core/terminal/TerminalMeta.h"

#include <algorithm>

namespace corvelle
{
namespace
{

// Allows at most 18 digits, so any accepted value fits std::stoull in latestClientTTY without
// overflow; signs and blanks are refused.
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

// Accepts only an absolute path with no control characters; a relative socket path is refused.
bool isSocketPath(std::string_view path)
{
    return path.starts_with('/') && !hasControlCharacter(path);
}

// Returns none only for an address with no kind; a named kind whose values fail the checks becomes
// refused. Example: kitty "unix:/tmp/k" with pane "7" is kitty, while "unix:@k" or "tcp:host:1" is
// refused.
PaneRoad::Kind kindOf(const TerminalMeta::PaneAddress& pane)
{
    using Kind = PaneRoad::Kind;
    switch (pane.kind) {
    case TerminalMeta::PaneAddress::Kind::tmux:
        return isSocketPath(pane.server) && isTmuxPane(pane.pane) ? Kind::tmux : Kind::refused;
    case TerminalMeta::PaneAddress::Kind::wezterm:
        return isNumber(pane.pane) ? Kind::wezterm : Kind::refused;
    case TerminalMeta::PaneAddress::Kind::kitty: {
        // Only a socket file: an abstract socket or a TCP address could be anyone's.
        const std::string_view address(pane.server);
        return address.starts_with("unix:") && isSocketPath(address.substr(5)) && isNumber(pane.pane) ? Kind::kitty
                                                                                                      : Kind::refused;
    }
    case TerminalMeta::PaneAddress::Kind::none:
        break;
    }
    return Kind::none;
}

/// The tmux pane the variables name, when tmux is the road to take.
std::optional<TerminalMeta::PaneAddress> tmuxPane(const PaneRoad::Meta& meta)
{
    // Used by the tmux-only commands; a WezTerm or kitty address yields none here.
    auto pane = TerminalMeta::paneAddress(meta);
    if (kindOf(pane) != PaneRoad::Kind::tmux)
        return std::nullopt;
    return pane;
}

} // namespace

PaneRoad::Kind PaneRoad::kind(const Meta& meta)
{
    return kindOf(TerminalMeta::paneAddress(meta));
}

std::vector<PaneRoad::Command> PaneRoad::focusCommands(const Meta& meta)
{
    const auto pane = TerminalMeta::paneAddress(meta);
    switch (kindOf(pane)) {
    case Kind::tmux:
        // select-window and select-pane work on the server itself, attached client or not.
        return {{"/usr/bin/env", "tmux", "-S", pane.server, "select-window", "-t", pane.pane},
                {"/usr/bin/env", "tmux", "-S", pane.server, "select-pane", "-t", pane.pane}};
    case Kind::wezterm:
        return {{"/usr/bin/env", "wezterm", "cli", "activate-pane", "--pane-id", pane.pane}};
    case Kind::kitty:
        // kitty selects the window with a match expression "id:" followed by the checked window
        // number.
        return {{"/usr/bin/env", "kitty", "@", "--to", pane.server, "focus-window", "--match", "id:" + pane.pane}};
    case Kind::none:
    case Kind::refused:
        break;
    }
    return {};
}

std::optional<PaneRoad::Command> PaneRoad::switchClientCommand(const Meta& meta)
{
    const auto pane = tmuxPane(meta);
    if (!pane)
        return std::nullopt;
    return Command{"/usr/bin/env", "tmux", "-S", pane->server, "switch-client", "-t", pane->pane};
}

std::optional<PaneRoad::Command> PaneRoad::listClientsCommand(const Meta& meta)
{
    const auto pane = tmuxPane(meta);
    if (!pane)
        return std::nullopt;
    return Command{"/usr/bin/env",
                   "tmux",
                   "-S",
                   pane->server,
                   "list-clients",
                   "-t",
                   pane->pane,
                   "-F",
                   "#{client_activity} #{client_tty}"};
}

// Skips lines without a space, lines whose activity is not a number, and lines whose device is not
// under /dev/. On a tie, the first line wins. Example: "100 /dev/pts/1\n250 /dev/pts/4" gives
// "/dev/pts/4".
std::optional<std::string> PaneRoad::latestClientTTY(std::string_view listing)
{
    std::optional<std::string> latest;
    // The starting value never decides alone, because the first accepted line is taken through
    // `!latest`.
    unsigned long long latestActivity = 0;
    while (!listing.empty()) {
        const auto end = listing.find('\n');
        const std::string_view line = listing.substr(0, end);
        // A trailing newline leaves an empty listing and ends the loop, while a last line without
        // a newline is still read.
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        const auto blank = line.find(' ');
        if (blank == std::string_view::npos || !isNumber(line.substr(0, blank)))
            continue;
        const std::string_view tty = line.substr(blank + 1);
        // The size check refuses "/dev/" with nothing after it.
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
    const auto pane = tmuxPane(meta);
    // Returns none for an empty key or a key with control characters, as well as for any non-tmux
    // address.
    if (!pane || tmuxKey.empty() || hasControlCharacter(tmuxKey))
        return std::nullopt;
    return Command{"/usr/bin/env", "tmux", "-S", pane->server, "send-keys", "-t", pane->pane, tmuxKey};
}

bool PaneRoad::acceptableText(std::string_view text)
{
    return !hasControlCharacter(text);
}

} // namespace corvelle
