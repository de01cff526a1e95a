/*
 * Turns hook-connection health into the welcome window's captions and button titles, and runs
 * "connect all". That builds a plan for each detected agent not yet configured, hands them all to
 * one review, then reads each agent's health again to report which are now configured.
 */
#include "app/shell/WelcomeModel.h"

#include "app/shell/HookConnectionReview.h"
#include "core/agents/AgentHookInstaller.h"

#include <algorithm>

namespace corvelle::WelcomeModel
{

QString rowState(HookConnectionHealth::State state, bool connectedByLastConnect)
{
    // An agent the last connect wrote reads "Configured" even if its stored state predates that
    // write.
    if (state == HookConnectionHealth::State::configured || connectedByLastConnect)
        return QStringLiteral("Configured");
    // Any other state takes its caption from a health value that has only its state set.
    HookConnectionHealth health;
    health.state = state;
    return QString::fromStdString(health.summary());
}

bool allConnected(const std::vector<HookConnectionHealth::State>& states)
{
    // An empty list gives false (std::all_of alone would give true), so with no agents found the
    // button never reads "All connected".
    return !states.empty() && std::all_of(states.begin(), states.end(), [](HookConnectionHealth::State state) {
        return state == HookConnectionHealth::State::configured;
    });
}

QString connectTitle(std::size_t detected, bool allConnected)
{
    if (allConnected)
        return QStringLiteral("All connected");
    // For example, 1 gives "Connect 1 agent" and 3 gives "Connect 3 agents".
    return QStringLiteral("Connect %1 agent%2").arg(detected).arg(detected == 1 ? QString() : QStringLiteral("s"));
}

QString agentsFootnote(bool allConnected)
{
    if (allConnected)
        return QStringLiteral("Every agent found is connected. Manage connections in Settings \u203A Integrations.");
    return QStringLiteral("Review the exact changes before connecting. Changed files get a backup, and other "
                          "integrations are kept. Manage connections in Settings \u203A Integrations.");
}

ConnectOutcome connectAll(const std::vector<AgentSpec>& detected,
                          const std::optional<std::filesystem::path>& hookSource)
{
    std::vector<HookChangePlan> plans;
    for (const AgentSpec& agent : detected) {
        const AgentHookInstaller installer(agent);
        if (installer.health().state == HookConnectionHealth::State::configured)
            continue;
        auto plan = installer.connectionPlan(true, hookSource);
        // The first plan that cannot be built ends the loop, and the plans built before it are
        // dropped unwritten.
        if (!plan)
            return {ConnectOutcome::Kind::failed, QString::fromStdString(plan.error().message), {}};
        plans.push_back(plan.value());
    }

    const auto reviewed = HookConnectionReview::apply(plans);
    if (!reviewed)
        return {ConnectOutcome::Kind::failed, QString::fromStdString(reviewed.error().message), {}};
    // A false value means the review was declined, so the default outcome (cancelled) is returned.
    if (!reviewed.value())
        return {};

    ConnectOutcome outcome{ConnectOutcome::Kind::written, std::nullopt, {}};
    // Health is read again after writing, so `connected` holds only the agents that now read as
    // configured.
    for (const AgentSpec& agent : detected) {
        if (AgentHookInstaller(agent).health().state == HookConnectionHealth::State::configured)
            outcome.connected.insert(agent.id);
    }
    return outcome;
}

} // namespace corvelle::WelcomeModel
