#include "core/agents/AgentHookInstaller.h"

#include "core/protocol/CVPaths.h"
#include "core/base/ConfigJSON.h"
#include "core/base/Home.h"
#include "core/base/Text.h"
#include "core/agents/TomlLines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <toml++/toml.h>
#include <unistd.h>

namespace corvelle
{
namespace fs = std::filesystem;

namespace
{

// Our programs, copied whole; a sanitizer build of the hook is tens of megabytes.
constexpr std::size_t kProgramLimit = 512u << 20;

// The configuration with its "hooks" member replaced; no member at all when nothing is left.
Json withHooks(const Json& configuration, Json kept)
{
    Json result = configuration;
    if (kept.empty())
        result.erase("hooks");
    else
        result["hooks"] = std::move(kept);
    return result;
}

using ChangeError = HookChangePlan::ChangeError;

std::mutex& pluginSourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& pluginSourceStorage()
{
    static std::optional<fs::path> folder;
    return folder;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isOurs(const Json& value)
{
    return value.is_string() && contains(value.get_ref<const std::string&>(), AgentHookInstaller::marker);
}

bool isArrayOfObjects(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

bool isArrayOfStrings(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
}

/// The member `key` of an object, or null when the object lacks it.
const Json& member(const Json& object, const char* key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

/// Whether an entry of a JSON-hooks event holds one of our hook objects.
bool entryHasOurs(const Json& entry)
{
    const Json& hooks = member(entry, "hooks");
    if (!hooks.is_array())
        return false;
    return std::any_of(hooks.begin(), hooks.end(), [](const Json& hook) {
        return hook.is_object() && isOurs(member(hook, "command"));
    });
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text;
}

std::string trimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

/// The part of a TOML line before any comment sign, without surrounding blanks.
std::string lineContent(std::string_view line)
{
    return trimBlanks(line.substr(0, line.find('#')));
}

/// Whether a table header line is exactly "[features]", the one form the line rules edit.
bool isFeaturesHeader(std::string_view line)
{
    return lineContent(line) == "[features]";
}

bool isKey(const TomlLines::Statement& statement, std::string_view name)
{
    return statement.kind == TomlLines::Kind::keyValue && statement.key.size() == 1 && statement.key.front() == name;
}

/// Appends every line of one statement.
void appendLines(std::vector<std::string>& out, const TomlLines& toml, const TomlLines::Statement& statement)
{
    for (std::size_t i = statement.first; i <= statement.last; ++i)
        out.push_back(toml.lines()[i]);
}

/// Whether the text defines the "features" table in a form the line rules do not edit: a
/// header written with blanks or quotes, or, before the first table, a dotted key or inline
/// table under that name.
bool hasUneditableFeatures(const TomlLines& toml)
{
    bool atRoot = true;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table) {
            atRoot = false;
            if (statement.key == std::vector<std::string>{"features"})
                return true;
        } else if (atRoot && statement.kind == TomlLines::Kind::keyValue && !statement.key.empty()
                   && statement.key.front() == "features") {
            return true;
        }
    }
    return false;
}

// --- Checks of edited TOML files ---------------------------------------------------------------

std::optional<toml::table> parsedToml(std::string_view text)
{
    toml::parse_result result = toml::parse(text);
    if (!result)
        return std::nullopt;
    return std::move(result).table();
}

/// Whether some string inside the value names the hook program.
bool mentionsMarker(const toml::node& node)
{
    if (const auto* text = node.as_string())
        return contains(text->get(), AgentHookInstaller::marker);
    if (const auto* array = node.as_array())
        return std::any_of(array->begin(), array->end(), [](const toml::node& e) { return mentionsMarker(e); });
    if (const auto* table = node.as_table()) {
        for (auto&& [key, value] : *table) {
            if (mentionsMarker(value))
                return true;
        }
    }
    return false;
}

/// Removes, at every depth, each "notify" key whose value names the hook program.
void dropOurNotify(toml::node& node)
{
    if (auto* table = node.as_table()) {
        if (const toml::node* notify = table->get("notify"); notify && mentionsMarker(*notify))
            table->erase("notify");
        for (auto&& [key, value] : *table)
            dropOurNotify(value);
    } else if (auto* array = node.as_array()) {
        for (auto& element : *array)
            dropOurNotify(element);
    }
}

/// Whether an edit of Codex's "config.toml" did exactly what was meant: the new text parses,
/// the hooks feature is on after connecting, and apart from that switch and notify commands
/// of ours every key and value is as it was.
bool codexTomlEditIsSound(const std::optional<std::string>& before, std::string_view after, bool connecting)
{
    toml::table old;
    if (before) {
        auto parsed = parsedToml(*before);
        if (!parsed)
            return false;
        old = std::move(*parsed);
    }
    auto now = parsedToml(after);
    if (!now)
        return false;
    if (connecting && now->at_path("features.hooks").value_exact<bool>() != true)
        return false;
    for (toml::table* table : {&old, &*now}) {
        dropOurNotify(*table);
        if (!connecting)
            continue;
        if (auto* features = table->get_as<toml::table>("features")) {
            features->erase("hooks");
            if (features->empty())
                table->erase("features");
        }
    }
    return old == *now;
}

bool isOurKimiEntry(const toml::node& node)
{
    const auto* entry = node.as_table();
    const auto* command = entry ? entry->get_as<std::string>("command") : nullptr;
    return command && contains(command->get(), AgentHookInstaller::marker);
}

void dropOurKimiEntries(toml::table& table)
{
    auto* hooks = table.get_as<toml::array>("hooks");
    if (!hooks)
        return;
    for (auto it = hooks->begin(); it != hooks->end();) {
        if (isOurKimiEntry(*it))
            it = hooks->erase(it);
        else
            ++it;
    }
    if (hooks->empty())
        table.erase("hooks");
}

/// Whether an edit of Kimi Code's configuration did exactly what was meant: the new text
/// parses, holds one entry per event after connecting, and apart from the hook entries of ours
/// every key and value is as it was.
bool kimiTomlEditIsSound(const std::optional<std::string>& before,
                         std::string_view after,
                         bool connecting,
                         const std::vector<AgentSpec::HookEvent>& events,
                         const std::string& command)
{
    toml::table old;
    if (before) {
        auto parsed = parsedToml(*before);
        if (!parsed)
            return false;
        old = std::move(*parsed);
    }
    auto now = parsedToml(after);
    if (!now)
        return false;
    if (connecting) {
        const auto* hooks = now->get_as<toml::array>("hooks");
        for (const auto& event : events) {
            const toml::table expected{{"event", event.name},
                                       {"matcher", "*"},
                                       {"command", command},
                                       {"timeout", static_cast<std::int64_t>(event.timeout.value_or(45))}};
            const bool present = hooks && std::any_of(hooks->begin(), hooks->end(), [&](const toml::node& entry) {
                                     return entry.is_table() && *entry.as_table() == expected;
                                 });
            if (!present)
                return false;
        }
    }
    dropOurKimiEntries(old);
    dropOurKimiEntries(*now);
    return old == *now;
}

struct ReadBack
{
    std::vector<std::string> installed;
    std::vector<std::string> current;
};

void addOnce(std::vector<std::string>& list, const std::string& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

ReadBack
readJsonHooks(const Json& configuration, const std::vector<AgentSpec::HookEvent>& events, const std::string& command)
{
    ReadBack result;
    const Json& hooks = member(configuration, "hooks");
    if (!hooks.is_object())
        return result;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!it->is_array())
            continue;
        if (std::any_of(it->begin(), it->end(), entryHasOurs))
            addOnce(result.installed, it.key());
        auto event = std::find_if(
            events.begin(), events.end(), [&](const AgentSpec::HookEvent& e) { return e.name == it.key(); });
        if (event == events.end())
            continue;
        for (const auto& entry : *it) {
            const Json& matcherValue = member(entry, "matcher");
            const std::string matcher = matcherValue.is_string() ? matcherValue.get<std::string>() : "*";
            const Json& entryHooks = member(entry, "hooks");
            if (matcher != event->matcher || !entryHooks.is_array())
                continue;
            for (const auto& hook : entryHooks) {
                const Json& timeout = member(hook, "timeout");
                const bool timeoutMatches =
                    event->timeout ? timeout.is_number_integer() && timeout.get<long long>() == *event->timeout
                                   : !timeout.is_number_integer();
                if (member(hook, "type") == "command" && member(hook, "command") == command && timeoutMatches)
                    addOnce(result.current, it.key());
            }
        }
    }
    return result;
}

ReadBack readCursorHooks(const Json& configuration, const std::string& command)
{
    ReadBack result;
    const Json& hooks = member(configuration, "hooks");
    if (!hooks.is_object())
        return result;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!it->is_array())
            continue;
        for (const auto& entry : *it) {
            const Json& entryCommand = member(entry, "command");
            if (isOurs(entryCommand))
                addOnce(result.installed, it.key());
            if (entryCommand == command)
                addOnce(result.current, it.key());
        }
    }
    return result;
}

ReadBack readKimi(std::string_view text, const std::vector<AgentSpec::HookEvent>& events, const std::string& command)
{
    std::vector<std::string_view> blocks;
    std::size_t at = text.find(AgentHookInstaller::kimiMarker);
    while (at != std::string_view::npos) {
        const std::size_t start = at + AgentHookInstaller::kimiMarker.size();
        at = text.find(AgentHookInstaller::kimiMarker, start);
        blocks.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    ReadBack result;
    for (const auto& event : events) {
        const std::string line = "event = \"" + event.name + "\"";
        for (const auto block : blocks) {
            if (!contains(block, line))
                continue;
            if (contains(block, AgentHookInstaller::marker))
                addOnce(result.installed, event.name);
            if (contains(block, command))
                addOnce(result.current, event.name);
        }
    }
    return result;
}

Error sourceMissing(const fs::path& path)
{
    return Error{ENOENT, "cannot read " + path.string() + ": " + std::strerror(ENOENT)};
}

bool existsAt(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

std::string AgentHookInstaller::managedCommand(std::string_view agentID)
{
    return "/bin/sh -c '[ -x \"$HOME/.corvelle/bin/corvelle-hook\" ] && \"$HOME/.corvelle/bin/corvelle-hook\" --source "
           + std::string(agentID) + "; exit 0'";
}

AgentHookInstaller::AgentHookInstaller(AgentSpec spec,
                                       std::optional<fs::path> configDirectory,
                                       std::optional<fs::path> hookBinary)
    : m_spec(std::move(spec))
{
    m_configDirectory = configDirectory ? std::move(*configDirectory) : m_spec.configDirURL();
    m_hookBinary = hookBinary ? std::move(*hookBinary) : CVPaths::bin() / "corvelle-hook";
}

fs::path AgentHookInstaller::configFile() const
{
    return m_configDirectory / m_spec.configFile;
}

fs::path AgentHookInstaller::opencodePluginFile() const
{
    return fs::absolute(m_configDirectory / "plugins" / "corvelle.js");
}

std::optional<fs::path> AgentHookInstaller::pluginSourceDir()
{
    std::lock_guard lock(pluginSourceMutex());
    return pluginSourceStorage();
}

void AgentHookInstaller::setPluginSourceDir(std::optional<fs::path> folder)
{
    std::lock_guard lock(pluginSourceMutex());
    pluginSourceStorage() = std::move(folder);
}

std::vector<std::string> AgentHookInstaller::expectedEvents() const
{
    std::vector<std::string> names;
    switch (m_spec.mechanism) {
    case AgentSpec::Mechanism::jsonHooks:
    case AgentSpec::Mechanism::codexHooks:
    case AgentSpec::Mechanism::kimiTOML:
        for (const auto& event : m_spec.events)
            names.push_back(event.name);
        break;
    case AgentSpec::Mechanism::cursorHooks:
        names = m_spec.cursorEvents;
        break;
    case AgentSpec::Mechanism::opencodePlugin:
        names.push_back("plugin");
        break;
    }
    return names;
}

Result<Json> AgentHookInstaller::configurationJSON(const std::optional<std::string>& data) const
{
    if (!data)
        return Json::object();
    const Error invalid = ChangeError::invalidConfiguration(configFile().string()).toError();
    auto parsed = parseJson(*data);
    if (!parsed || !parsed->is_object())
        return invalid;
    const Json& configuration = *parsed;
    if (configuration.contains("hooks")) {
        const Json& hooks = configuration["hooks"];
        if (!hooks.is_object())
            return invalid;
        for (const auto& entries : hooks) {
            if (!isArrayOfObjects(entries))
                return invalid;
            if (m_spec.mechanism == AgentSpec::Mechanism::cursorHooks)
                continue;
            for (const auto& entry : entries) {
                if (entry.contains("hooks") && !isArrayOfObjects(entry["hooks"]))
                    return invalid;
            }
        }
    }
    if (m_spec.mechanism == AgentSpec::Mechanism::opencodePlugin && configuration.contains("plugin")
        && !isArrayOfStrings(configuration["plugin"]))
        return invalid;
    return std::move(*parsed);
}

// --- Editors ---------------------------------------------------------------------------------

Json AgentHookInstaller::jsonHooksUninstalled(const Json& configuration)
{
    if (!configuration.is_object() || configuration.empty())
        return configuration;
    const Json& hooks = member(configuration, "hooks");
    if (!hooks.is_object())
        return configuration;

    Json kept = Json::object();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!isArrayOfObjects(*it)) {
            kept[it.key()] = *it;
            continue;
        }
        Json rebuilt = Json::array();
        for (const auto& entry : *it) {
            const Json& entryHooks = member(entry, "hooks");
            if (!isArrayOfObjects(entryHooks)) {
                rebuilt.push_back(entry);
                continue;
            }
            Json remaining = Json::array();
            for (const auto& hook : entryHooks) {
                if (!isOurs(member(hook, "command")))
                    remaining.push_back(hook);
            }
            if (remaining.size() == entryHooks.size()) {
                rebuilt.push_back(entry);
            } else if (!remaining.empty()) {
                Json trimmed = entry;
                trimmed["hooks"] = std::move(remaining);
                rebuilt.push_back(std::move(trimmed));
            }
        }
        if (!rebuilt.empty())
            kept[it.key()] = std::move(rebuilt);
    }

    return withHooks(configuration, std::move(kept));
}

Json AgentHookInstaller::jsonHooksInstalled(const Json& configuration,
                                            const std::vector<AgentSpec::HookEvent>& events,
                                            const std::string& command)
{
    Json result = jsonHooksUninstalled(configuration);
    if (!result.is_object())
        result = Json::object();
    Json hooks = member(result, "hooks").is_object() ? result["hooks"] : Json::object();
    for (const auto& event : events) {
        Json entries =
            hooks.contains(event.name) && isArrayOfObjects(hooks[event.name]) ? hooks[event.name] : Json::array();
        if (std::none_of(entries.begin(), entries.end(), entryHasOurs)) {
            Json hook = {{"type", "command"}, {"command", command}};
            if (event.timeout)
                hook["timeout"] = *event.timeout;
            entries.push_back(Json{{"matcher", event.matcher}, {"hooks", Json::array({hook})}});
        }
        hooks[event.name] = std::move(entries);
    }
    result["hooks"] = std::move(hooks);
    return result;
}

Json AgentHookInstaller::cursorHooksUninstalled(const Json& configuration)
{
    const Json& hooks = member(configuration, "hooks");
    if (!hooks.is_object())
        return configuration;
    Json kept = Json::object();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!isArrayOfObjects(*it)) {
            kept[it.key()] = *it;
            continue;
        }
        Json remaining = Json::array();
        for (const auto& entry : *it) {
            if (!isOurs(member(entry, "command")))
                remaining.push_back(entry);
        }
        if (!remaining.empty())
            kept[it.key()] = std::move(remaining);
    }
    return withHooks(configuration, std::move(kept));
}

Json AgentHookInstaller::cursorHooksInstalled(const Json& configuration,
                                              const std::vector<std::string>& events,
                                              const std::string& command)
{
    Json result = cursorHooksUninstalled(configuration);
    if (!result.is_object())
        result = Json::object();
    if (result.empty() || !result.contains("version"))
        result["version"] = 1;
    Json hooks = member(result, "hooks").is_object() ? result["hooks"] : Json::object();
    for (const auto& name : events) {
        Json entries = hooks.contains(name) && hooks[name].is_array() ? hooks[name] : Json::array();
        const bool present =
            std::any_of(entries.begin(), entries.end(), [](const Json& e) { return isOurs(member(e, "command")); });
        if (!present)
            entries.push_back(Json{{"command", command}});
        hooks[name] = std::move(entries);
    }
    result["hooks"] = std::move(hooks);
    return result;
}

std::string AgentHookInstaller::kimiUninstalled(std::string_view text)
{
    // A block is the marker, its own "[[hooks]]" header and the lines up to the next empty
    // line. Only another table header ends it early: a key the user added to the block belongs
    // to the block's table and goes with it, since keeping it would hand it, or our own keys
    // after it, to whatever table comes before.
    const TomlLines toml(text);
    std::vector<std::string> kept;
    bool skipping = false;
    bool ownHeaderSeen = false;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::comment && trimBlanks(toml.lines()[statement.first]) == kimiMarker) {
            skipping = true;
            ownHeaderSeen = false;
            continue;
        }
        if (skipping) {
            if (statement.kind == TomlLines::Kind::blank) {
                skipping = false;
                continue;
            }
            if (statement.kind != TomlLines::Kind::table)
                continue;
            if (!ownHeaderSeen && statement.arrayTable && statement.key == std::vector<std::string>{"hooks"}) {
                ownHeaderSeen = true;
                continue;
            }
            skipping = false;
        }
        appendLines(kept, toml, statement);
    }
    return joinLines(kept);
}

std::string AgentHookInstaller::kimiInstalled(std::string_view text,
                                              const std::vector<AgentSpec::HookEvent>& events,
                                              const std::string& command)
{
    std::string result = kimiUninstalled(text);
    if (!result.empty() && !endsWith(result, "\n\n"))
        result += endsWith(result, "\n") ? "\n" : "\n\n";
    for (const auto& event : events) {
        result += kimiMarker;
        result += "\n[[hooks]]\nevent = \"" + event.name + "\"\nmatcher = \"*\"\ncommand = '''" + command + "'''\n";
        result += "timeout = " + std::to_string(event.timeout.value_or(45)) + "\n\n";
    }
    return result;
}

Json AgentHookInstaller::opencodeUnregistered(const Json& configuration)
{
    const Json& plugins = member(configuration, "plugin");
    if (!isArrayOfStrings(plugins))
        return configuration;
    Json kept = Json::array();
    for (const auto& plugin : plugins) {
        if (!endsWith(plugin.get_ref<const std::string&>(), opencodePluginSuffix))
            kept.push_back(plugin);
    }
    Json result = configuration;
    if (kept.empty())
        result.erase("plugin");
    else
        result["plugin"] = std::move(kept);
    return result;
}

Json AgentHookInstaller::opencodeRegistered(const Json& configuration, const std::string& pluginPath)
{
    Json result = opencodeUnregistered(configuration);
    if (!result.is_object())
        result = Json::object();
    Json plugins = isArrayOfStrings(member(result, "plugin")) ? result["plugin"] : Json::array();
    plugins.push_back(pluginPath);
    result["plugin"] = std::move(plugins);
    return result;
}

std::string AgentHookInstaller::withoutOurNotify(std::string_view text)
{
    const TomlLines toml(text);
    std::vector<std::string> kept;
    for (const auto& statement : toml.statements()) {
        const bool ours = statement.kind == TomlLines::Kind::keyValue && statement.key.back() == "notify"
                          && contains(statement.value, marker);
        if (!ours)
            appendLines(kept, toml, statement);
    }
    return joinLines(kept);
}

bool AgentHookInstaller::codexHooksEnabled(std::string_view text)
{
    const TomlLines toml(text);
    bool inFeatures = false;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table)
            inFeatures = isFeaturesHeader(toml.lines()[statement.first]);
        else if (inFeatures && isKey(statement, "hooks") && statement.value == "true")
            return true;
    }
    return false;
}

std::optional<std::string> AgentHookInstaller::codexFeatureEnabled(std::string_view text)
{
    const TomlLines toml(text);
    const std::vector<std::string>& lines = toml.lines();
    bool inFeatures = false;
    std::optional<std::size_t> header;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table) {
            inFeatures = isFeaturesHeader(lines[statement.first]);
            if (inFeatures && !header)
                header = statement.first;
        } else if (inFeatures && isKey(statement, "hooks")) {
            std::vector<std::string> edited(lines.begin(), lines.begin() + static_cast<long>(statement.first));
            edited.emplace_back("hooks = true");
            edited.insert(edited.end(), lines.begin() + static_cast<long>(statement.last) + 1, lines.end());
            return joinLines(edited);
        }
    }
    if (header) {
        std::vector<std::string> edited = lines;
        edited.insert(edited.begin() + static_cast<long>(*header) + 1, "hooks = true");
        return joinLines(edited);
    }
    if (hasUneditableFeatures(toml))
        return std::nullopt;
    return std::string(text) + "\n[features]\nhooks = true\n";
}

// --- Plans -----------------------------------------------------------------------------------

Result<HookChangePlan> AgentHookInstaller::connectionPlan(bool connecting,
                                                          const std::optional<fs::path>& hookBinarySource) const
{
    using Mechanism = AgentSpec::Mechanism;
    const fs::path configPath = configFile();
    auto configBefore = HookChangePlan::readCurrent(configPath);
    if (!configBefore)
        return configBefore.error();
    const std::optional<std::string>& before = configBefore.value();
    const std::string command = managedCommand(m_spec.id);

    std::string after;
    std::vector<HookChangePlan::FileChange> extra;
    switch (m_spec.mechanism) {
    case Mechanism::jsonHooks:
    case Mechanism::codexHooks:
    case Mechanism::cursorHooks: {
        auto configuration = configurationJSON(before);
        if (!configuration)
            return configuration.error();
        Json edited;
        if (m_spec.mechanism == Mechanism::cursorHooks)
            edited = connecting ? cursorHooksInstalled(configuration.value(), m_spec.cursorEvents, command)
                                : cursorHooksUninstalled(configuration.value());
        else
            edited = connecting ? jsonHooksInstalled(configuration.value(), m_spec.events, command)
                                : jsonHooksUninstalled(configuration.value());
        after = ConfigJSON::serialize(edited);

        if (m_spec.mechanism == Mechanism::codexHooks) {
            const fs::path tomlPath = m_configDirectory / "config.toml";
            auto tomlBefore = HookChangePlan::readCurrent(tomlPath);
            if (!tomlBefore)
                return tomlBefore.error();
            const std::optional<std::string>& tomlText = tomlBefore.value();
            if (tomlText && !isValidUtf8(*tomlText))
                return ChangeError::invalidConfiguration(tomlPath.string()).toError();
            std::string text = withoutOurNotify(tomlText.value_or(""));
            if (connecting) {
                auto enabled = codexFeatureEnabled(text);
                if (!enabled)
                    return ChangeError::invalidConfiguration(tomlPath.string()).toError();
                text = std::move(*enabled);
            }
            if (connecting || tomlText) {
                // The line rules keep the user's layout; the parser makes sure they kept the
                // meaning too, and a file that was not valid TOML before is not touched at all.
                if (!codexTomlEditIsSound(tomlText, text, connecting))
                    return ChangeError::invalidConfiguration(tomlPath.string()).toError();
                extra.emplace_back(tomlPath, tomlText, std::move(text));
            }
        }
        break;
    }
    case Mechanism::kimiTOML: {
        if (before && !isValidUtf8(*before))
            return ChangeError::invalidConfiguration(configPath.string()).toError();
        const std::string text = before.value_or("");
        after = connecting ? kimiInstalled(text, m_spec.events, command) : kimiUninstalled(text);
        if ((connecting || before) && !kimiTomlEditIsSound(before, after, connecting, m_spec.events, command))
            return ChangeError::invalidConfiguration(configPath.string()).toError();
        break;
    }
    case Mechanism::opencodePlugin: {
        auto configuration = configurationJSON(before);
        if (!configuration)
            return configuration.error();
        const fs::path pluginFile = opencodePluginFile();
        after = ConfigJSON::serialize(connecting ? opencodeRegistered(configuration.value(), pluginFile.string())
                                                 : opencodeUnregistered(configuration.value()));
        auto pluginBefore = HookChangePlan::readCurrent(pluginFile);
        if (!pluginBefore)
            return pluginBefore.error();
        if (!connecting) {
            extra.emplace_back(pluginFile, pluginBefore.value(), std::nullopt);
            break;
        }
        const fs::path source = pluginSourceDir().value_or(CVPaths::bin()) / "corvelle-opencode.js";
        if (!existsAt(source))
            return ChangeError::missingResource(source.string()).toError();
        auto sourceContent = HookChangePlan::readCurrent(source);
        if (!sourceContent)
            return sourceContent.error();
        if (!sourceContent.value())
            return sourceMissing(source);
        extra.emplace_back(pluginFile, pluginBefore.value(), std::move(*sourceContent.value()));
        break;
    }
    }

    std::vector<HookChangePlan::FileChange> changes;
    if (connecting && hookBinarySource) {
        if (!existsAt(*hookBinarySource))
            return ChangeError::missingResource(hookBinarySource->string()).toError();
        auto program = HookChangePlan::readCurrent(*hookBinarySource, kProgramLimit);
        if (!program)
            return program.error();
        if (!program.value())
            return sourceMissing(*hookBinarySource);
        auto installed = HookChangePlan::readCurrent(m_hookBinary, kProgramLimit);
        if (!installed)
            return installed.error();
        changes.emplace_back(m_hookBinary, installed.value(), std::move(*program.value()), true, false);
    }
    if (connecting || before)
        changes.emplace_back(configPath, before, std::move(after));
    for (auto& change : extra)
        changes.push_back(std::move(change));
    return HookChangePlan(m_spec.name, connecting, expectedEvents(), std::move(changes));
}

Result<void> AgentHookInstaller::connect(const fs::path& hookBinarySource) const
{
    auto plan = connectionPlan(true, hookBinarySource);
    if (!plan)
        return plan.error();
    auto applied = plan.value().apply();
    if (!applied)
        return applied.error();
    return {};
}

Result<void> AgentHookInstaller::disconnect() const
{
    auto plan = connectionPlan(false);
    if (!plan)
        return plan.error();
    auto applied = plan.value().apply();
    if (!applied)
        return applied.error();
    return {};
}

// --- Health ----------------------------------------------------------------------------------

HookConnectionHealth AgentHookInstaller::health() const
{
    using Mechanism = AgentSpec::Mechanism;
    const fs::path configPath = configFile();
    if (!existsAt(configPath))
        return HookConnectionHealth::notConnected();
    auto bytes = HookChangePlan::readCurrent(configPath);
    if (!bytes)
        return HookConnectionHealth::unreadable(bytes.error().message);
    if (!bytes.value())
        return HookConnectionHealth::notConnected();
    const std::string& content = *bytes.value();
    const std::string command = managedCommand(m_spec.id);

    ReadBack readBack;
    std::optional<bool> codexFeature;
    if (m_spec.mechanism == Mechanism::kimiTOML) {
        if (!isValidUtf8(content) || !parsedToml(content))
            return HookConnectionHealth::unreadable(
                ChangeError::invalidConfiguration(configPath.string()).errorDescription());
        readBack = readKimi(content, m_spec.events, command);
    } else {
        auto configuration = configurationJSON(content);
        if (!configuration)
            return HookConnectionHealth::unreadable(configuration.error().message);
        switch (m_spec.mechanism) {
        case Mechanism::jsonHooks:
        case Mechanism::codexHooks:
            readBack = readJsonHooks(configuration.value(), m_spec.events, command);
            break;
        case Mechanism::cursorHooks:
            readBack = readCursorHooks(configuration.value(), command);
            break;
        case Mechanism::opencodePlugin: {
            const Json& plugins = member(configuration.value(), "plugin");
            const std::string pluginPath = opencodePluginFile().string();
            for (const auto& plugin : plugins) {
                if (plugin.is_string() && endsWith(plugin.get_ref<const std::string&>(), opencodePluginSuffix))
                    addOnce(readBack.installed, "plugin");
                if (plugin == pluginPath && existsAt(pluginPath))
                    addOnce(readBack.current, "plugin");
            }
            break;
        }
        case Mechanism::kimiTOML:
            break;
        }
        if (m_spec.mechanism == Mechanism::codexHooks && !readBack.installed.empty()) {
            auto toml = HookChangePlan::readCurrent(m_configDirectory / "config.toml");
            const bool readable = toml && toml.value() && isValidUtf8(*toml.value());
            codexFeature = codexHooksEnabled(readable ? std::string_view(*toml.value()) : std::string_view());
        }
    }
    return HookConnectionHealth::assemble(expectedEvents(),
                                          readBack.installed,
                                          readBack.current,
                                          codexFeature,
                                          HookChangePlan::isExecutableFile(m_hookBinary));
}

bool AgentHookInstaller::isConnected() const
{
    return health().state == HookConnectionHealth::State::configured;
}

// --- Hook program ----------------------------------------------------------------------------

Result<void> AgentHookInstaller::installHookBinary(const fs::path& source, const std::optional<fs::path>& destination)
{
    fs::path target;
    if (destination) {
        target = *destination;
    } else {
        if (auto ensured = CVPaths::ensure(); !ensured)
            return ensured.error();
        target = CVPaths::bin() / "corvelle-hook";
    }
    std::error_code ec;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::create_directories(folder, ec);
    if (ec)
        return Error{ec.value(), "cannot create " + folder.string() + ": " + ec.message()};

    auto program = HookChangePlan::readCurrent(source, kProgramLimit);
    if (!program)
        return program.error();
    if (!program.value())
        return sourceMissing(source);

    // Whatever stands in the way that a rename cannot replace (a folder) goes first.
    struct stat st
    {
    };
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fs::remove_all(target, ec);

    // The new program is complete and executable before it takes the old one's place.
    std::string temporary = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Error{errno, "cannot create a temporary file in " + folder.string() + ": " + std::strerror(errno)};
    auto fail = [&](const std::string& what) {
        const int code = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        return Error{code, what + " " + target.string() + ": " + std::strerror(code)};
    };
    const std::string& bytes = *program.value();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail("cannot write");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fchmod(fd, 0755) != 0)
        return fail("cannot set the permissions of");
    if (::fsync(fd) != 0)
        return fail("cannot flush");
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return Error{code, "cannot close " + target.string() + ": " + std::strerror(code)};
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        return Error{code, "cannot replace " + target.string() + ": " + std::strerror(code)};
    }
    return {};
}

void AgentHookInstaller::refreshHookBinary(const fs::path& source, const std::optional<fs::path>& destination)
{
    auto program = HookChangePlan::readCurrent(source, kProgramLimit);
    if (!program || !program.value())
        return;
    const fs::path target = destination ? *destination : CVPaths::bin() / "corvelle-hook";
    auto installed = HookChangePlan::readCurrent(target, kProgramLimit);
    if (installed && installed.value() == program.value())
        return;
    // Without a destination the data folders are made (owner-only) before the copy.
    (void)installHookBinary(source, destination);
}

} // namespace corvelle
