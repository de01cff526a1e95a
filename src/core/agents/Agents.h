#pragma once

#include "core/agents/AgentSpec.h"

#include <optional>
#include <string_view>
#include <vector>

/// The fixed table of supported agents: one row holds every fact about an agent (its folder, how
/// hooks are installed and read, its program and commands). How the views draw it (colour, mark)
/// is the view kit's `AgentLooks`, keyed by the same ids.
namespace corvelle::Agents
{

/// Every supported agent in the table's fixed order, Claude Code first. Built once; safe to read
/// from any thread.
const std::vector<AgentSpec>& all();

/// The agent whose id equals `id` exactly (case-sensitive), if any.
std::optional<AgentSpec> byID(std::string_view id);
/// The same agent's row in `all()`, without a copy: null when there is none.
const AgentSpec* find(std::string_view id);

/// The short label of source `id` (exact match): the agent's own, or that of a few agents the
/// system does not connect but whose events can arrive under their own id; none otherwise.
std::optional<std::string_view> shortName(std::string_view id);

/// The agents whose configuration folder exists now, in table order. Checks the disk on every call.
std::vector<AgentSpec> detected();

} // namespace corvelle::Agents
