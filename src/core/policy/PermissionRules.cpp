#include "core/policy/PermissionRules.h"

#include "core/agents/Agents.h"
#include "core/base/ConfigJSON.h"
#include "core/base/Text.h"

#include <algorithm>
#include <iterator>

namespace corvelle::PermissionRules
{
namespace fs = std::filesystem;

namespace
{

// Words that run whatever follows them: a "<word>:*" rule for these would approve any
// command at all.
constexpr std::string_view kWrapperWords[] = {
    "sudo",    "doas", "su",    "env",  "command", "exec", "eval", "nohup", "time",
    "timeout", "nice", "xargs", "sh",   "bash",    "zsh",  "dash", "fish",  "python",
    "python3", "node", "npx",   "bunx", "deno",    "perl", "ruby", "php",   "ssh",
};

bool isWrapper(std::string_view word)
{
    // "/usr/bin/sudo" wraps just like "sudo"; "FOO=1" only sets a variable for the real command.
    if (word.find('=') != std::string_view::npos)
        return true;
    const auto slash = word.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
    return !name.empty()
           && std::find(std::begin(kWrapperWords), std::end(kWrapperWords), name) != std::end(kWrapperWords);
}

std::string_view trimBlanksAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The settings file of an agent that takes rules, read as an object.
struct Settings
{
    fs::path path;
    Json object;
};

std::optional<Settings> readSettings(std::string_view source)
{
    const auto agent = Agents::byID(source);
    if (!agent || agent->mechanism != AgentSpec::Mechanism::jsonHooks)
        return std::nullopt;
    const fs::path path = agent->configFileURL();
    auto object = ConfigJSON::read(path);
    if (!object)
        return std::nullopt;
    return Settings{path, std::move(*object)};
}

bool isListOfTexts(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

} // namespace

std::optional<std::string> rule(std::string_view tool, const std::optional<std::string>& detail)
{
    if (tool != "Bash" || !detail)
        return std::string(tool);
    const std::string_view command = trimBlanksAndTabs(*detail);
    const auto firstBlank = command.find(' ');
    const std::string_view firstWord = command.substr(0, firstBlank);
    if (firstWord.empty())
        return std::string(tool);
    // These characters end the rule's parentheses or start its ":*" suffix early.
    if (firstWord.find_first_of("():*") != std::string_view::npos)
        return std::nullopt;
    if (isWrapper(firstWord)) {
        // "*" would turn the exact command into a pattern; control characters cannot be matched.
        if (command.find('*') != std::string_view::npos || hasControlCharacter(command))
            return std::nullopt;
        return "Bash(" + std::string(command) + ")";
    }
    return "Bash(" + std::string(firstWord) + ":*)";
}

bool addAllowRule(std::string_view source, std::string_view tool, const std::optional<std::string>& detail)
{
    auto settings = readSettings(source);
    if (!settings)
        return false;
    const auto text = rule(tool, detail);
    if (!text)
        return false;

    Json& root = settings->object;
    Json permissions = root.contains("permissions") ? root["permissions"] : Json::object();
    // A shape the agent would not understand is left for the user to sort out.
    if (!permissions.is_object())
        return false;
    Json allow = permissions.contains("allow") ? permissions["allow"] : Json::array();
    if (!isListOfTexts(allow))
        return false;
    if (std::find(allow.begin(), allow.end(), Json(*text)) != allow.end())
        return true;

    allow.push_back(*text);
    permissions["allow"] = std::move(allow);
    root["permissions"] = std::move(permissions);
    return ConfigJSON::write(root, settings->path).ok();
}

std::vector<std::string> listAllow(std::string_view source)
{
    const auto settings = readSettings(source);
    if (!settings)
        return {};
    const auto permissions = settings->object.find("permissions");
    if (permissions == settings->object.end() || !permissions->is_object())
        return {};
    const auto allow = permissions->find("allow");
    std::vector<std::string> rules;
    if (allow == permissions->end() || !readJson(*allow, rules))
        return {};
    return rules;
}

void removeAllowRule(std::string_view source, std::string_view rule)
{
    auto settings = readSettings(source);
    if (!settings)
        return;
    Json& root = settings->object;
    const auto permissionsAt = root.find("permissions");
    if (permissionsAt == root.end() || !permissionsAt->is_object())
        return;
    Json& permissions = *permissionsAt;
    const auto allowAt = permissions.find("allow");
    if (allowAt == permissions.end() || !isListOfTexts(*allowAt))
        return;

    Json kept = Json::array();
    for (const auto& entry : *allowAt) {
        if (entry.get_ref<const std::string&>() != rule)
            kept.push_back(entry);
    }
    if (kept.empty())
        permissions.erase("allow");
    else
        permissions["allow"] = std::move(kept);
    if (permissions.empty())
        root.erase("permissions");
    ConfigJSON::write(root, settings->path);
}

} // namespace corvelle::PermissionRules
