#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Whether an agent is connected, needs repair or is not connected, with the problems found;
/// what the settings panes and the welcome window show per agent.
struct HookConnectionHealth
{
    enum class State
    {
        notConnected,
        needsRepair,
        configured,
    };

    State state = State::notConnected;
    /// Problems for the user, in a fixed order; empty when configured.
    std::vector<std::string> issues;
    /// The events where something of ours was found, sorted ascending.
    std::vector<std::string> installedEvents;

    /// "Not connected", "Needs repair" or "Configured".
    std::string summary() const;

    /// The state's stored name ("notConnected", "needsRepair", "configured").
    static std::string rawValue(State state);
    /// The state of a stored name; absent for any other text.
    static std::optional<State> stateFromRawValue(std::string_view raw);

    /// No configuration file, or nothing of ours in it.
    static HookConnectionHealth notConnected();
    /// A configuration that cannot be read or understood; `issue` says why.
    static HookConnectionHealth unreadable(std::string issue);

    /// The health of a configuration that holds something of ours. `expectedEvents` in the
    /// agent table's order; `codexFeatureEnabled` only for Codex (absent for other agents).
    static HookConnectionHealth assemble(const std::vector<std::string>& expectedEvents,
                                         const std::vector<std::string>& installedEvents,
                                         const std::vector<std::string>& currentEvents,
                                         std::optional<bool> codexFeatureEnabled,
                                         bool hookBinaryExecutable);

    bool operator==(const HookConnectionHealth&) const = default;
};

} // namespace corvelle
