/*
 * Checks HookConnectionHealth against its expected behaviour. assemble takes the expected events,
 * the installed events, the current events, an optional Codex feature flag and whether the helper
 * is executable, and turns them into a state, an ordered list of issues and the installed event
 * names. The second test checks that each state's stored raw name round-trips, checks its summary
 * text, and checks the result of building a health value for a file that could not be read.
 */
#include "core/agents/HookConnectionHealth.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvelle
{
namespace
{

using State = HookConnectionHealth::State;

TEST(HookConnectionHealth, AssemblesStateAndIssuesInOrder)
{
    // The issue text lists missing events in this order rather than in installed order. In "two
    // outdated", PermissionRequest and Stop are missing and are reported in that order.
    const std::vector<std::string> expected = {"PermissionRequest", "Notification", "Stop"};
    struct Case
    {
        const char* name;
        std::vector<std::string> installed;
        std::vector<std::string> current;
        std::optional<bool> codexFeature;
        bool executable;
        State state;
        std::vector<std::string> issues;
    };
    // In "nothing installed", a false feature flag and a missing helper still give notConnected
    // with no issues. In "everything wrong", the same flags give three issues: feature first, then
    // entries, then helper. In "feature on", only Stop is installed, yet the state is configured
    // once every expected entry is current.
    const Case cases[] = {
        {"all current",
         {"Stop", "PermissionRequest", "Notification"},
         expected,
         std::nullopt,
         true,
         State::configured,
         {}},
        {"nothing installed", {}, {}, false, false, State::notConnected, {}},
        {"only the program",
         {"Stop", "PermissionRequest", "Notification"},
         expected,
         std::nullopt,
         false,
         State::needsRepair,
         {"The installed hook helper is missing or is not executable."}},
        {"two outdated",
         {"Stop", "PermissionRequest", "Notification"},
         {"Notification"},
         std::nullopt,
         true,
         State::needsRepair,
         {"Missing or outdated entries: PermissionRequest, Stop."}},
        {"everything wrong",
         {"Stop"},
         {},
         false,
         false,
         State::needsRepair,
         {"Codex hooks feature is not enabled in config.toml.",
          "Missing or outdated entries: PermissionRequest, Notification, Stop.",
          "The installed hook helper is missing or is not executable."}},
        {"feature on", {"Stop"}, expected, true, true, State::configured, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto health =
            HookConnectionHealth::assemble(expected, c.installed, c.current, c.codexFeature, c.executable);
        EXPECT_EQ(health.state, c.state);
        EXPECT_EQ(health.issues, c.issues);
        // Installed events come back sorted. For example, {"Stop", "PermissionRequest",
        // "Notification"} becomes {"Notification", "PermissionRequest", "Stop"}. They come back
        // empty when nothing is connected.
        if (c.state == State::notConnected) {
            EXPECT_TRUE(health.installedEvents.empty());
        } else {
            auto sorted = c.installed;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(health.installedEvents, sorted);
        }
    }
}

TEST(HookConnectionHealth, StatesHaveStoredNamesAndSummaries)
{
    struct Case
    {
        State state;
        const char* raw;
        const char* summary;
    };
    const Case cases[] = {
        {State::notConnected, "notConnected", "Not connected"},
        {State::needsRepair, "needsRepair", "Needs repair"},
        {State::configured, "configured", "Configured"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(HookConnectionHealth::rawValue(c.state), c.raw);
        EXPECT_EQ(HookConnectionHealth::stateFromRawValue(c.raw), c.state);
        HookConnectionHealth health;
        health.state = c.state;
        EXPECT_EQ(health.summary(), c.summary);
    }
    // The lookup is case-sensitive. The summary spelling "Configured" is not a raw name, and an
    // empty string matches no state.
    EXPECT_EQ(HookConnectionHealth::stateFromRawValue("Configured"), std::nullopt);
    EXPECT_EQ(HookConnectionHealth::stateFromRawValue(""), std::nullopt);

    // unreadable wraps its message as the only issue and marks the state as needing repair.
    const auto unreadable = HookConnectionHealth::unreadable("bad");
    EXPECT_EQ(unreadable.state, State::needsRepair);
    EXPECT_EQ(unreadable.issues, std::vector<std::string>{"bad"});
}

} // namespace
} // namespace corvelle
