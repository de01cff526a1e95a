#include "core/agents/Agents.h"

#include <array>
#include <utility>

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

using Format = AgentSpec::EventFormat;

// One row per agent: everything the system knows about it, apart from its look in the views.
std::vector<AgentSpec> buildTable()
{
    return {
        {
            .id = "claude",
            .name = "Claude Code",
            .shortName = "Claude",
            .configDir = ".claude",
            .configFile = "settings.json",
            .mechanism = Mechanism::jsonHooks,
            .events = claudeFamilyEvents(),
            .eventFormat = Format::claudeStyle,
            .programName = "claude",
            .programKeepsAnySession = true,
            .resumeCommand = "claude --resume",
            .modelCommand = "/model",
        },
        {
            .id = "qwen",
            .name = "Qwen Code",
            .shortName = "Qwen",
            .configDir = ".qwen",
            .configFile = "settings.json",
            .mechanism = Mechanism::jsonHooks,
            .events = claudeFamilyEvents(),
            .eventFormat = Format::claudeStyle,
            // Qwen stops waiting for a permission hook after 60 seconds, whatever time-out its settings
            // give, and shows its own dialog; giving up a little before that closes our connection, so
            // the application withdraws its card instead of keeping one whose decision would change
            // nothing. (Qwen reads the hook time-out of 86400 in its settings as milliseconds, 86.4 s;
            // the hook is gone before either.)
            .replyWaitSeconds = 55,
            .settingsHaveComments = true,
            .programName = "qwen",
        },
        {
            .id = "droid",
            .name = "Droid",
            .shortName = "Droid",
            .configDir = ".factory",
            .configFile = "settings.json",
            .mechanism = Mechanism::jsonHooks,
            .events = claudeFamilyEvents(),
            .eventFormat = Format::claudeStyle,
            .programName = "droid",
        },
        {
            .id = "gemini",
            .name = "Gemini CLI",
            .shortName = "Gemini",
            .configDir = ".gemini",
            .configFile = "settings.json",
            .mechanism = Mechanism::jsonHooks,
            .events = geminiEvents(),
            .eventFormat = Format::gemini,
            .settingsHaveComments = true,
            .programName = "gemini",
        },
        {
            .id = "cursor",
            .name = "Cursor",
            .shortName = "Cursor",
            .configDir = ".cursor",
            .configFile = "hooks.json",
            .mechanism = Mechanism::cursorHooks,
            .cursorEvents = {"beforeSubmitPrompt", "beforeShellExecution", "afterFileEdit", "stop"},
            .eventFormat = Format::cursor,
            .programName = "cursor-agent",
        },
        {
            .id = "codex",
            .name = "Codex",
            .shortName = "Codex",
            .configDir = ".codex",
            .configFile = "hooks.json",
            .mechanism = Mechanism::codexHooks,
            .events = codexEvents(),
            .eventFormat = Format::codex,
            .programName = "codex",
            .programKeepsAnySession = true,
            .resumeCommand = "codex resume",
            .modelCommand = "/model",
        },
        {
            .id = "kimi",
            .name = "Kimi Code",
            .shortName = "Kimi",
            .configDir = ".kimi",
            .configFile = "config.toml",
            .mechanism = Mechanism::kimiTOML,
            .events = claudeFamilyEvents(),
            .eventFormat = Format::claudeStyle,
            .programName = "kimi",
        },
        {
            .id = "opencode",
            .name = "OpenCode",
            .shortName = "opencode",
            .configDir = ".config/opencode",
            .configFile = "opencode.json",
            .mechanism = Mechanism::opencodePlugin,
            .eventFormat = Format::claudeStyle,
            .programName = "opencode",
        },
    };
}

// Agents the system does not connect itself whose events can still arrive under their own source
// id (a remote host's hook line, a user's own hook entry): rows name them so.
// Names are spelt as their makers spell them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOtherShortNames{{
    {"qoder", "Qoder"},
    {"codebuddy", "CodeBuddy"},
    {"deepseek", "DeepSeek"},
    {"glm", "GLM"},
}};

} // namespace

const std::vector<AgentSpec>& all()
{
    // Never destroyed: a check still running on a worker when the process exits reads it.
    static const auto* table = new std::vector<AgentSpec>(buildTable());
    return *table;
}

const AgentSpec* find(std::string_view id)
{
    for (const auto& agent : all()) {
        if (agent.id == id)
            return &agent;
    }
    return nullptr;
}

std::optional<AgentSpec> byID(std::string_view id)
{
    const AgentSpec* agent = find(id);
    return agent ? std::optional<AgentSpec>(*agent) : std::nullopt;
}

std::optional<std::string_view> shortName(std::string_view id)
{
    if (const AgentSpec* agent = find(id))
        return agent->shortName;
    for (const auto& [other, name] : kOtherShortNames) {
        if (other == id)
            return name;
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
