#include "core/policy/PermissionRules.h"

#include "core/agents/Agents.h"
#include "core/base/ConfigJSON.h"
#include "core/base/Log.h"
#include "core/base/Text.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace corvelle::PermissionRules
{
namespace fs = std::filesystem;

namespace
{

// Programs that only read and print, whatever their arguments: none of them runs another
// program or writes a file. A "<word>:*" rule for one of them approves nothing worse than the
// call the user saw. Every other program can be steered by its arguments (find -exec, sed -i,
// awk's system(), xargs, env, git -c, make, npm run, tar --to-command, sort -o, tree -o, …), and
// no list of those would be complete, so the others get exact rules.
constexpr std::string_view kReadOnlyWords[] = {
    "basename",  "cat",  "cd",       "cmp",    "comm", "cut",      "df",       "diff",    "dirname",
    "du",        "echo", "egrep",    "fgrep",  "grep", "head",     "id",       "ls",      "md5sum",
    "nl",        "od",   "printenv", "printf", "pwd",  "readlink", "realpath", "sha1sum", "sha256sum",
    "sha512sum", "stat", "tac",      "tail",   "tr",   "uname",    "wc",       "which",   "whoami",
};

bool takesPrefixRule(std::string_view word)
{
    // Only the bare name: "./ls" or "/tmp/ls" may be any program at all, and "FOO=1 ls" is another
    // command whose variables can change what the program does.
    return std::find(std::begin(kReadOnlyWords), std::end(kReadOnlyWords), word) != std::end(kReadOnlyWords);
}

// The settings file of an agent that takes rules, read as an object.
struct Settings
{
    fs::path path;
    Json object;
};

Result<Settings> readSettings(std::string_view source)
{
    const auto agent = Agents::byID(source);
    if (!agent || agent->mechanism != AgentSpec::Mechanism::jsonHooks)
        return Error{0, "This agent keeps no always-allow rules that Corvelle can write."};
    const fs::path path = agent->configFileURL();
    std::error_code ec;
    if (!fs::exists(path, ec))
        return Error{ENOENT, "The agent's settings file " + path.string() + " does not exist."};
    auto object = ConfigJSON::read(path);
    if (!object)
        return Error{0, "The agent's settings file " + path.string() + " does not read as a JSON object."};
    return Settings{path, std::move(*object)};
}

} // namespace

std::optional<std::string> rule(std::string_view tool, const std::optional<std::string>& detail)
{
    if (tool != "Bash" || !detail)
        return std::string(tool);
    const std::string_view command = trimSpacesAndTabs(*detail);
    const auto firstBlank = command.find(' ');
    const std::string_view firstWord = command.substr(0, firstBlank);
    if (firstWord.empty())
        return std::string(tool);
    // These characters end the rule's parentheses or start its ":*" suffix early.
    if (firstWord.find_first_of("():*") != std::string_view::npos)
        return std::nullopt;
    if (takesPrefixRule(firstWord))
        return "Bash(" + std::string(firstWord) + ":*)";
    // "*" would turn the exact command into a pattern; control characters cannot be matched.
    if (command.find('*') != std::string_view::npos || hasControlCharacter(command))
        return std::nullopt;
    return "Bash(" + std::string(command) + ")";
}

Result<void> addAllowRule(std::string_view source, std::string_view tool, const std::optional<std::string>& detail)
{
    auto settings = readSettings(source);
    if (!settings)
        return settings.error();
    const auto text = rule(tool, detail);
    if (!text)
        return Error{0, "No rule can name exactly this command."};

    const std::string shape =
        "The \"permissions\" entry of " + settings.value().path.string() + " has a shape Corvelle leaves alone.";
    Json& root = settings.value().object;
    Json permissions = root.contains("permissions") ? root["permissions"] : Json::object();
    // A shape the agent would not understand is left for the user to sort out.
    if (!permissions.is_object())
        return Error{0, shape};
    Json allow = permissions.contains("allow") ? permissions["allow"] : Json::array();
    if (!isArrayOfStrings(allow))
        return Error{0, shape};
    if (std::find(allow.begin(), allow.end(), Json(*text)) != allow.end())
        return {};

    allow.push_back(*text);
    permissions["allow"] = std::move(allow);
    root["permissions"] = std::move(permissions);
    const auto written = ConfigJSON::write(root, settings.value().path);
    if (!written)
        return Error{written.error().code,
                     settings.value().path.string() + " could not be written: " + written.error().message};
    return {};
}

std::vector<std::string> listAllow(std::string_view source)
{
    const auto settings = readSettings(source);
    if (!settings)
        return {};
    const Json& object = settings.value().object;
    const auto permissions = object.find("permissions");
    if (permissions == object.end() || !permissions->is_object())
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
    Json& root = settings.value().object;
    const auto permissionsAt = root.find("permissions");
    if (permissionsAt == root.end() || !permissionsAt->is_object())
        return;
    Json& permissions = *permissionsAt;
    const auto allowAt = permissions.find("allow");
    if (allowAt == permissions.end() || !isArrayOfStrings(*allowAt))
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
    if (auto written = ConfigJSON::write(root, settings.value().path); !written)
        logLine("Corvelle: always-allow rule not removed: " + written.error().message);
}

} // namespace corvelle::PermissionRules
