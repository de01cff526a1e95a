#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookConnectionHealth.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvelle
{

/// What the welcome window shows and does, apart from its widgets.
namespace WelcomeModel
{

/// An agent row's caption: "Configured" when its health says so or the last connect left it
/// configured, else the health's summary.
QString rowState(HookConnectionHealth::State state, bool connectedByLastConnect);
/// True when at least one agent is detected and every one is configured.
bool allConnected(const std::vector<HookConnectionHealth::State>& states);
/// "All connected", or "Connect <n> agent(s)" for all detected agents.
QString connectTitle(std::size_t detected, bool allConnected);
/// The agents card's footnote once agents are found: what connecting will do while any is left to
/// connect, and that they are connected once every one is.
QString agentsFootnote(bool allConnected);

/// The result of one "connect all".
struct ConnectOutcome
{
    enum class Kind
    {
        /// The review was confirmed and written.
        written,
        /// The user declined; nothing changes.
        cancelled,
        /// A plan could not be built, or merging or writing failed: `error` says why.
        failed,
    };
    Kind kind = Kind::cancelled;
    std::optional<QString> error;
    /// After a write: the ids of the detected agents that are now configured.
    std::set<std::string> connected;
};

/// Builds the connecting plan of every detected agent that is not configured (installing
/// `hookSource` as the hook program), reviews them together in one dialog and writes them on
/// confirmation. Nothing is shown or written when a plan cannot be built.
ConnectOutcome connectAll(const std::vector<AgentSpec>& detected,
                          const std::optional<std::filesystem::path>& hookSource);

} // namespace WelcomeModel

} // namespace corvelle
