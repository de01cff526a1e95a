#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// How to bring an agent's terminal pane or tab to the front: a command line for a multiplexer or
/// terminal with a remote-control tool, or a tab search by tty, plus the application to activate.
struct JumpPlan
{
    using Meta = std::map<std::string, std::string>;

    /// Argument list to run; the first element is an absolute path.
    std::optional<std::vector<std::string>> command;
    /// Select the tab whose tty matches, by script (iTerm and Terminal only).
    bool useTTYScript = false;
    std::optional<std::string> bundleID;

    bool operator==(const JumpPlan&) const = default;

    /// The plan for a session's stored terminal name, tty and identifier variables.
    static JumpPlan
    make(const std::optional<std::string>& terminal, const std::optional<std::string>& tty, const Meta& meta);

    /// The application identifier of a terminal, for activating it; none for unknown names.
    static std::optional<std::string> bundleIDFor(const std::optional<std::string>& terminal);
};

} // namespace corvelle
