#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The pane-addressed roads into an agent's terminal: a tmux pane, a WezTerm pane or a kitty
/// window, named by the identifier variables the hook captured. These come before any road
/// through the window system because they reach the exact pane, whatever is in front.
class PaneRoad
{
public:
    using Meta = std::map<std::string, std::string>;
    using Command = std::vector<std::string>;

    enum class Kind
    {
        none,
        tmux,
        wezterm,
        kitty,
        /// The variables name a road but hold values that could point elsewhere (a relative
        /// tmux socket, a kitty address that is not a socket file, a pane id that is not a
        /// number): no road at all is taken for such a session.
        refused,
    };

    /// Which road the variables name, in the order tmux, WezTerm, kitty.
    static Kind kind(const Meta& meta);

    /// The commands that bring the pane to the front inside its terminal, all of which must
    /// succeed; empty unless `kind` is tmux, WezTerm or kitty.
    static std::vector<Command> focusCommands(const Meta& meta);
    /// tmux only: switches the most recent client to the pane's session. No client may be
    /// attached, so its failure does not fail a jump.
    static std::optional<Command> switchClientCommand(const Meta& meta);
    /// tmux only: lists the clients attached to the pane's session, one line each with the
    /// client's last activity and its terminal device ("1765700000 /dev/pts/4").
    static std::optional<Command> listClientsCommand(const Meta& meta);
    /// The terminal device of the most recently active client in that listing; none when
    /// there is none.
    static std::optional<std::string> latestClientTTY(std::string_view listing);
    /// tmux only: presses the key named as tmux names it ("Escape", "Tab") in the pane.
    static std::optional<Command> keyCommand(const Meta& meta, const std::string& tmuxKey);

    /// Whether `text` may be typed into a terminal: no control characters, so neither NUL nor
    /// a line break, which would send the line before it is whole.
    static bool acceptableText(std::string_view text);
};

} // namespace corvelle
