#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookEditing.h"
#include "core/base/Json.h"

#include <string>
#include <vector>

namespace corvelle
{

/// The editor of agent settings with a "hooks" object keyed by event name, each event holding
/// entries with a matcher and a list of command hooks (Claude Code, Qwen Code, Droid, Gemini
/// CLI, and Codex's "hooks.json").
class JsonHooksEditor
{
public:
    static Json
    installed(const Json& configuration, const std::vector<AgentSpec::HookEvent>& events, const std::string& command);
    static Json uninstalled(const Json& configuration);
    static HookEditing::ReadBack
    readBack(const Json& configuration, const std::vector<AgentSpec::HookEvent>& events, const std::string& command);
};

} // namespace corvelle
