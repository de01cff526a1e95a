#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookEditing.h"
#include "core/base/Json.h"

#include <optional>
#include <string>
#include <string_view>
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

    /// Whether the agent's row in the agent table says it reads its settings as JSON with
    /// comments (Gemini CLI, Qwen Code). Their files are read so and edited as text; every other
    /// agent's file is strict JSON, written whole.
    static bool keepsComments(std::string_view agentID);
    /// The configuration in `text`, read with comments when `withComments`; absent when it is
    /// not JSON.
    static std::optional<Json> parsed(std::string_view text, bool withComments);
    /// The commented settings text with its top-level "hooks" member made that of `edited`
    /// (removed when `edited` has none) and every other byte kept. Absent when the text cannot
    /// be edited so, or when the result would not read back as exactly `edited`.
    static std::optional<std::string> editedText(std::string_view text, const Json& edited);
};

} // namespace corvelle
