#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// How to type text into an agent's terminal: command lines for tmux, WezTerm or kitty, or a script
/// that finds the tab by its tty.
///
/// The text always follows "--" in the command lines, so a reply such as "-t other" can never be read
/// as an option. A text holding a control character other than a line break (`hasControlCharacter`,
/// NUL included) is refused everywhere; one holding a line break is refused for the command lines,
/// where the break would press Return early.
struct InjectionPlan
{
    using Meta = std::map<std::string, std::string>;

    /// Run in order; all must succeed.
    std::vector<std::vector<std::string>> commands;
    /// Types the text into the matching tab and returns "ok".
    std::optional<std::string> appleScript;

    bool isSupported() const
    {
        return appleScript.has_value() || !commands.empty();
    }

    bool operator==(const InjectionPlan&) const = default;

    /// The plan for a session's stored terminal name, tty and identifier variables; `submit` presses
    /// Return after the text. An empty plan when there is no way to type into that terminal.
    static InjectionPlan make(const std::optional<std::string>& terminal,
                              const std::optional<std::string>& tty,
                              const Meta& meta,
                              std::string_view text,
                              bool submit);
};

} // namespace corvelle
