/*
 * Builds change plans that point Claude Code's status line at a generated wrapper script and that
 * put the previous setting back. `readState` gathers the settings, the saved previous setting and
 * the script into one `CurrentState`; `connectionPlan` then uses `wrapped` to choose between a
 * first install, a repair and a removal, and lists file changes together with their current
 * contents. The previous command is kept twice, as JSON in the saved-setting file and in the
 * script's "ORIG=" line, and repair and removal fall back from the first to the second.
 */
#include "core/agents/StatusLineInstaller.h"

#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

namespace corvelle::StatusLineInstaller
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* kStatusLineKey = "statusLine";

fs::path defaultSettingsURL()
{
    return homeFolder() / ".claude" / "settings.json";
}

fs::path defaultScriptURL()
{
    return CVPaths::bin() / "statusline.sh";
}

fs::path savedSettingURL(const fs::path& scriptURL)
{
    return scriptURL.parent_path() / "statusline-original.json";
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // Copies the text between non-overlapping matches, scanning left to right, and writes `to` in
    // place of each match.
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(start, found - start));
        out.append(to);
        start = found + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// Inside single quotes the shell takes every character literally except the quote itself,
// which is closed, escaped and reopened.
std::string singleQuoted(std::string_view text)
{
    // Example: it's becomes 'it'\''s'.
    return "'" + replaceAll(text, "'", "'\\''") + "'";
}

std::string wrapperScript(const std::string& previousCommand)
{
    // The previous command goes on the single "ORIG=" line, which `wrappedCommandInScript` reads
    // back, so that line's form must match the reader; an empty command makes the script print the
    // default model and context line.
    return "#!/bin/sh\n"
           "# corvelle status line \u2014 tees Claude's rate limits to the usage cache,\n"
           "# then delegates to the user's original status line (or prints a default).\n"
           "ORIG="
           + singleQuoted(previousCommand)
           + "\n"
             "input=$(cat)\n"
             "printf '%s' \"$input\" | /usr/bin/python3 -c '\n"
             "import json, sys, os\n"
             "try:\n"
             "    d = json.load(sys.stdin)\n"
             "except Exception:\n"
             "    sys.exit(0)\n"
             "rl = d.get(\"rate_limits\")\n"
             "if rl:\n"
             "    path = os.path.expanduser(\"~/.corvelle/cache/rl-claude.json\")\n"
             "    open(path, \"w\").write(json.dumps(rl))\n"
             "' 2>/dev/null\n"
             "if [ -n \"$ORIG\" ]; then\n"
             "    printf '%s' \"$input\" | /bin/sh -c \"$ORIG\"\n"
             "else\n"
             "    printf '%s' \"$input\" | /usr/bin/python3 -c '\n"
             "import json, sys\n"
             "try:\n"
             "    d = json.load(sys.stdin)\n"
             "except Exception:\n"
             "    print(\"Claude\"); sys.exit(0)\n"
             "model = (d.get(\"model\") or {}).get(\"display_name\") or \"Claude\"\n"
             "ctx = (d.get(\"context_window\") or {}).get(\"used_percentage\")\n"
             "print(f\"{model} \u00b7 {int(ctx)}% ctx\" if ctx is not None else model)\n"
             "'\n"
             "fi";
}

// The command written into Claude Code's settings. Claude Code runs it through a shell, so the
// path is quoted: a home folder with a blank in its name still works.
std::string settingsCommand(const fs::path& scriptURL)
{
    return singleQuoted(scriptURL.string());
}

// Ours when the command names the script, plainly (as older installs wrote it) or quoted.
bool commandNamesScript(const std::string& command, const fs::path& scriptURL)
{
    // The plain search also matches the quoted form whenever the path has no single quote; the
    // second search matters only when quoting changes the path.
    return command.find(scriptURL.string()) != std::string::npos
           || command.find(settingsCommand(scriptURL)) != std::string::npos;
}

bool isOurEntry(const Json& settings, const fs::path& scriptURL)
{
    // False when the entry is missing or not an object, or when its command is not a string.
    auto entry = settings.find(kStatusLineKey);
    if (entry == settings.end() || !entry->is_object())
        return false;
    auto command = entry->find("command");
    return command != entry->end() && command->is_string()
           && commandNamesScript(command->get_ref<const std::string&>(), scriptURL);
}

std::optional<std::string> commandOf(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    auto command = entry.find("command");
    if (command == entry.end() || !command->is_string())
        return std::nullopt;
    return command->get<std::string>();
}

// Everything a plan is built from; each optional string is a file's content, absent when that file
// does not exist.
struct CurrentState
{
    // Becomes the `before` of the settings change, even when the edit starts from other content.
    std::optional<std::string> settingsOnDisk;
    /// The settings the edit starts from: the base content when given, else the file's.
    Json settings;
    std::optional<std::string> savedSetting;
    std::optional<std::string> script;
    // Whether the starting settings already point at the script; this decides between install and
    // repair, and whether a removal has anything to do.
    bool wrapped = false;
};

Result<CurrentState>
readState(const fs::path& settingsURL, const fs::path& scriptURL, const std::optional<std::string>& baseSettings)
{
    CurrentState state;
    auto settingsFile = HookChangePlan::readCurrent(settingsURL);
    if (!settingsFile)
        return settingsFile.error();
    state.settingsOnDisk = std::move(settingsFile.value());

    // The file is read even when base content is given, so the change still records what is on
    // disk.
    const std::optional<std::string>& source = baseSettings ? baseSettings : state.settingsOnDisk;
    if (source) {
        std::optional<Json> parsed = parseJson(*source);
        if (!parsed || !parsed->is_object())
            return HookChangePlan::ChangeError::invalidConfiguration(settingsURL.string()).toError();
        state.settings = std::move(*parsed);
    } else {
        state.settings = Json::object();
    }
    // A null entry reads as no entry at all.
    if (auto entry = state.settings.find(kStatusLineKey); entry != state.settings.end()) {
        if (entry->is_null())
            state.settings.erase(entry);
        else if (!entry->is_object())
            return HookChangePlan::ChangeError::invalidConfiguration(settingsURL.string()).toError();
    }

    auto saved = HookChangePlan::readCurrent(savedSettingURL(scriptURL));
    if (!saved)
        return saved.error();
    state.savedSetting = std::move(saved.value());
    auto script = HookChangePlan::readCurrent(scriptURL);
    if (!script)
        return script.error();
    state.script = std::move(script.value());

    // Judged on the settings the edit starts from, so base content that already wraps counts as
    // wrapped.
    state.wrapped = isOurEntry(state.settings, scriptURL);
    return state;
}

std::optional<std::string> wrappedCommandInScript(std::string_view script)
{
    std::size_t start = 0;
    // `<=` also visits the last line when it has no line feed; after a final line feed it visits
    // one empty line.
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos)
            end = script.size();
        const std::string_view line = script.substr(start, end - start);
        if (line.starts_with("ORIG=")) {
            const std::string_view quoted = line.substr(5);
            // Only the first "ORIG=" line is read; if its value is not wrapped in single quotes,
            // no command is returned.
            if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'')
                return std::nullopt;
            // Undoes `singleQuoted`: ORIG='it'\''s' gives it's. An empty result, which
            // `wrapperScript` writes when there was no command, reads as absent.
            std::string command = replaceAll(quoted.substr(1, quoted.size() - 2), "'\\''", "'");
            if (command.empty())
                return std::nullopt;
            return command;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> wrappedCommandInScript(const std::optional<std::string>& script)
{
    // A script that is missing or not valid UTF-8 yields no command.
    if (!script || !isValidUtf8(*script))
        return std::nullopt;
    return wrappedCommandInScript(std::string_view(*script));
}

} // namespace

bool isInstalled()
{
    // Looks only at the default locations; a missing file, bad JSON or a root that is not an
    // object gives false.
    const std::optional<std::string> content = readFile(defaultSettingsURL());
    if (!content)
        return false;
    const std::optional<Json> settings = parseJson(*content);
    return settings && settings->is_object() && isOurEntry(*settings, defaultScriptURL());
}

Result<HookChangePlan> connectionPlan(bool connecting,
                                      const std::optional<std::filesystem::path>& settingsURLOption,
                                      const std::optional<std::filesystem::path>& scriptURLOption,
                                      const std::optional<std::string>& baseSettings)
{
    const fs::path settingsURL = settingsURLOption.value_or(defaultSettingsURL());
    const fs::path scriptURL = scriptURLOption.value_or(defaultScriptURL());
    const std::vector<std::string> events{kStatusLineKey};
    const char* agentName = "Claude usage bridge";

    auto stateResult = readState(settingsURL, scriptURL, baseSettings);
    if (!stateResult)
        return stateResult.error();
    CurrentState& state = stateResult.value();
    Json& settings = state.settings;
    std::vector<HookChangePlan::FileChange> changes;

    if (connecting) {
        std::string previousCommand;
        if (!state.wrapped) {
            auto entry = settings.find(kStatusLineKey);
            const Json previous = entry == settings.end() ? Json() : *entry;
            // First install: the current entry, or JSON null when there is none, is saved so that
            // removal can restore it or remove the key. On a repair this file is left alone, so
            // our own entry never replaces the user's original.
            changes.emplace_back(savedSettingURL(scriptURL), state.savedSetting, dumpJson(previous), false, true);
            previousCommand = commandOf(previous).value_or("");
        } else {
            // A repair: the saved setting already holds what the user had before us.
            std::optional<std::string> saved;
            if (state.savedSetting) {
                if (std::optional<Json> parsed = parseJson(*state.savedSetting))
                    saved = commandOf(*parsed);
            }
            // Used when the saved file is missing or unparseable, or holds no command.
            if (!saved)
                saved = wrappedCommandInScript(state.script);
            previousCommand = saved.value_or("");
        }
        // On every connect the script is rewritten, so a repair also restores a damaged or
        // outdated script.
        changes.emplace_back(scriptURL, state.script, wrapperScript(previousCommand), true, true);
        settings[kStatusLineKey] = Json{{"type", "command"}, {"command", settingsCommand(scriptURL)}};
    } else {
        // Nothing of ours to remove: the plan has no changes, and any base settings content is not
        // written by it.
        if (!state.wrapped)
            return HookChangePlan(agentName, connecting, events, {});
        std::optional<Json> saved;
        if (state.savedSetting)
            saved = parseJson(*state.savedSetting);
        // Restores, in order of preference: the saved JSON (null removes the key), else the
        // command from the "ORIG=" line, else no entry. Only the settings change; the script and
        // the saved file stay in place.
        if (saved) {
            if (saved->is_null())
                settings.erase(kStatusLineKey);
            else
                settings[kStatusLineKey] = std::move(*saved);
        } else if (auto command = wrappedCommandInScript(state.script)) {
            settings[kStatusLineKey] = Json{{"type", "command"}, {"command", *command}};
        } else {
            settings.erase(kStatusLineKey);
        }
    }
    // `before` is the content on disk, not the base content, so this one change also carries the
    // other plan's edit.
    changes.emplace_back(settingsURL, state.settingsOnDisk, ConfigJSON::serialize(settings), false, true);
    return HookChangePlan(agentName, connecting, events, std::move(changes));
}

std::optional<std::string> currentWrappedCommand(const std::optional<std::filesystem::path>& scriptURL)
{
    // A missing file reads as absent, and the optional overload then returns no command.
    return wrappedCommandInScript(readFile(scriptURL.value_or(defaultScriptURL())));
}

} // namespace corvelle::StatusLineInstaller
