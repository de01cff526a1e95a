#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Names the terminal program an agent runs in, from its environment or its ancestors' executables,
/// and picks out the variables that identify its pane or window. Pure functions.
class TerminalDetector
{
public:
    using Environment = std::map<std::string, std::string>;

    struct Detection
    {
        std::optional<std::string> name;
        /// The identifier variables of `metaKeys` that the environment holds.
        std::map<std::string, std::string> meta;

        bool operator==(const Detection&) const = default;
    };

    /// The variables that let a pane or window be found again later, in this order.
    static constexpr std::array<std::string_view, 6> metaKeys{
        "WEZTERM_PANE", "TMUX", "TMUX_PANE", "KITTY_WINDOW_ID", "KITTY_LISTEN_ON", "ITERM_SESSION_ID"};

    static Detection detect(const Environment& env);

    /// The terminal named by the nearest ancestor whose executable path mentions one.
    static std::optional<std::string> nameFromProcessList(const std::vector<std::string>& paths);

    /// The terminal name for a TERM_PROGRAM value; editors that all say "vscode" are told apart by
    /// their other variables.
    static std::string displayName(std::string_view termProgram, const Environment& env);
};

} // namespace corvelle
