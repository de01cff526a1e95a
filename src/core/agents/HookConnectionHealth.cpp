/*
 * Turns what a configuration reader found into a connection state with problems for the user, and
 * maps each state to its display text and its stored name. `assemble` gives the not-connected
 * state when nothing of ours is installed. Otherwise it collects issues in a fixed order: the
 * Codex feature flag, then missing events, then the helper binary. The state then follows from
 * whether any issue was found. `rawValue` and `stateFromRawValue` are inverses over the three
 * states.
 */
#include "core/agents/HookConnectionHealth.h"

#include <algorithm>

namespace corvelle
{

std::string HookConnectionHealth::summary() const
{
    switch (state) {
    case State::notConnected:
        return "Not connected";
    case State::needsRepair:
        return "Needs repair";
    case State::configured:
        return "Configured";
    }
    // Reached only when `state` holds a value outside the enumerators; it falls back to the
    // not-connected text.
    return "Not connected";
}

std::string HookConnectionHealth::rawValue(State state)
{
    switch (state) {
    case State::notConnected:
        return "notConnected";
    case State::needsRepair:
        return "needsRepair";
    case State::configured:
        return "configured";
    }
    return "notConnected";
}

std::optional<HookConnectionHealth::State> HookConnectionHealth::stateFromRawValue(std::string_view raw)
{
    // Searching through `rawValue` keeps both mappings in step. For example, "needsRepair" gives
    // the second state, while "NeedsRepair" gives none.
    for (State state : {State::notConnected, State::needsRepair, State::configured}) {
        if (rawValue(state) == raw)
            return state;
    }
    return std::nullopt;
}

HookConnectionHealth HookConnectionHealth::notConnected()
{
    return HookConnectionHealth{};
}

HookConnectionHealth HookConnectionHealth::unreadable(std::string issue)
{
    HookConnectionHealth health;
    health.state = State::needsRepair;
    health.issues.push_back(std::move(issue));
    return health;
}

HookConnectionHealth HookConnectionHealth::assemble(const std::vector<std::string>& expectedEvents,
                                                    const std::vector<std::string>& installedEvents,
                                                    const std::vector<std::string>& currentEvents,
                                                    std::optional<bool> codexFeatureEnabled,
                                                    bool hookBinaryExecutable)
{
    // Checked first: with nothing installed, every other input is ignored, a disabled Codex
    // feature included.
    if (installedEvents.empty())
        return notConnected();

    HookConnectionHealth health;
    // Absent (not Codex) gives no issue; only an explicit false does.
    if (codexFeatureEnabled && !*codexFeatureEnabled)
        health.issues.push_back("Codex hooks feature is not enabled in config.toml.");

    std::string missing;
    // Names follow the order of `expectedEvents`: with expected {A, B, C} and current {B}, the
    // issue reads "Missing or outdated entries: A, C."
    for (const auto& event : expectedEvents) {
        if (std::find(currentEvents.begin(), currentEvents.end(), event) != currentEvents.end())
            continue;
        if (!missing.empty())
            missing += ", ";
        missing += event;
    }
    if (!missing.empty())
        health.issues.push_back("Missing or outdated entries: " + missing + ".");

    if (!hookBinaryExecutable)
        health.issues.push_back("The installed hook helper is missing or is not executable.");

    health.state = health.issues.empty() ? State::configured : State::needsRepair;
    health.installedEvents = installedEvents;
    // `std::unique` removes only adjacent repeats, so sorting comes first: {"b", "a", "b"} becomes
    // {"a", "b"}.
    std::sort(health.installedEvents.begin(), health.installedEvents.end());
    health.installedEvents.erase(std::unique(health.installedEvents.begin(), health.installedEvents.end()),
                                 health.installedEvents.end());
    return health;
}

} // namespace corvelle
