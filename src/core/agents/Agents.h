#pragma once

#include "core/agents/AgentSpec.h"

#include <optional>
#include <string_view>
#include <vector>

/// The fixed table of supported agents.
namespace corvelle::Agents
{

/// Every supported agent in a fixed order: claude, qwen, droid, gemini, cursor, codex, kimi,
/// opencode. Built once; safe to read from any thread.
const std::vector<AgentSpec>& all();

/// The agent whose id equals `id` exactly (case-sensitive), if any.
std::optional<AgentSpec> byID(std::string_view id);

/// The agents whose configuration folder exists now, in table order. Checks the disk on every call.
std::vector<AgentSpec> detected();

} // namespace corvelle::Agents
