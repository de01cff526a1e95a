#include "core/agents/Agents.h"

namespace corvelle::Agents
{

namespace
{

using HookEvent = AgentSpec::HookEvent;
using Mechanism = AgentSpec::Mechanism;

// The full hook set of the Claude Code family; only the permission request waits for a decision,
// so only it gets a long time-out.
std::vector<HookEvent> claudeFamilyEvents()
{
    std::vector<HookEvent> events{{"PermissionRequest", 86400, "*"}};
    for (const char* name : {"Notification",
                             "Stop",
                             "SessionStart",
                             "UserPromptSubmit",
                             "PreToolUse",
                             "PostToolUse",
                             "SessionEnd",
                             "SubagentStart",
                             "SubagentStop",
                             "PostToolUseFailure",
                             "StopFailure",
                             "PreCompact"})
        events.push_back({name, std::nullopt, "*"});
    return events;
}

std::vector<HookEvent> geminiEvents()
{
    std::vector<HookEvent> events;
    for (const char* name : {"SessionStart", "SessionEnd", "BeforeAgent", "AfterAgent", "Notification"})
        events.push_back({name, std::nullopt, "*"});
    return events;
}

std::vector<HookEvent> codexEvents()
{
    return {
        {"SessionStart", std::nullopt, "startup|resume"},
        {"UserPromptSubmit", std::nullopt, "*"},
        {"PermissionRequest", 3600, "*"},
        {"Stop", std::nullopt, "*"},
    };
}

AgentSpec spec(const char* id,
               const char* name,
               const char* configDir,
               const char* configFile,
               Mechanism mechanism,
               std::vector<HookEvent> events = {},
               std::vector<std::string> cursorEvents = {})
{
    return AgentSpec{id, name, configDir, configFile, mechanism, std::move(events), std::move(cursorEvents)};
}

std::vector<AgentSpec> buildTable()
{
    return {
        spec("claude", "Claude Code", ".claude", "settings.json", Mechanism::jsonHooks, claudeFamilyEvents()),
        spec("qwen", "Qwen Code", ".qwen", "settings.json", Mechanism::jsonHooks, claudeFamilyEvents()),
        spec("droid", "Droid", ".factory", "settings.json", Mechanism::jsonHooks, claudeFamilyEvents()),
        spec("gemini", "Gemini CLI", ".gemini", "settings.json", Mechanism::jsonHooks, geminiEvents()),
        spec("cursor",
             "Cursor",
             ".cursor",
             "hooks.json",
             Mechanism::cursorHooks,
             {},
             {"beforeSubmitPrompt", "beforeShellExecution", "afterFileEdit", "stop"}),
        spec("codex", "Codex", ".codex", "hooks.json", Mechanism::codexHooks, codexEvents()),
        spec("kimi", "Kimi Code", ".kimi", "config.toml", Mechanism::kimiTOML, claudeFamilyEvents()),
        spec("opencode", "OpenCode", ".config/opencode", "opencode.json", Mechanism::opencodePlugin),
    };
}

} // namespace

const std::vector<AgentSpec>& all()
{
    static const std::vector<AgentSpec> table = buildTable();
    return table;
}

std::optional<AgentSpec> byID(std::string_view id)
{
    for (const auto& agent : all()) {
        if (agent.id == id)
            return agent;
    }
    return std::nullopt;
}

std::vector<AgentSpec> detected()
{
    std::vector<AgentSpec> result;
    for (const auto& agent : all()) {
        if (agent.isDetected())
            result.push_back(agent);
    }
    return result;
}

} // namespace corvelle::Agents
