/*
 * Implements AgentHookInstaller. For one AgentSpec, it computes the file changes that connect or
 * disconnect the agent, applies them, and reads the files back to judge health. connectionPlan
 * reads the configuration and asks configurationEdit for the mechanism's new text plus any extra
 * file changes. It then orders the hook program copy, the configuration and those extras into a
 * HookChangePlan, which connect and disconnect apply. health reads the same file through
 * configurationReadBack and combines what is installed with the expected events, the codexHooks
 * feature switch and whether the hook program is executable. Static helpers install or refresh the
 * hook program and clear leftover temporaries, and the plug-in source folder is process-wide state
 * guarded by a mutex.
 */
#include "core/agents/AgentHookInstaller.h"

#include "core/agents/Agents.h"
#include "core/agents/CodexTomlEditor.h"
#include "core/agents/CursorHooksEditor.h"
#include "core/agents/HookEditing.h"
#include "core/agents/JsonHooksEditor.h"
#include "core/agents/KimiTomlEditor.h"
#include "core/agents/OpenCodeEditor.h"
#include "core/agents/TomlEditing.h"
#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/LeftoverTemporaries.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace corvelle
{
namespace fs = std::filesystem;
using namespace HookEditing;

namespace
{

// Our programs, copied whole; a sanitizer build of the hook is tens of megabytes.
constexpr std::size_t kProgramLimit = 512u << 20;

using ChangeError = HookChangePlan::ChangeError;

// Function-local statics give the mutex and the folder one lazy, thread-safe initialisation; every
// read and write of the folder takes this mutex.
std::mutex& pluginSourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& pluginSourceStorage()
{
    // Absent until setPluginSourceDir sets it; opencodeEdit then falls back to CVPaths::bin().
    static std::optional<fs::path> folder;
    return folder;
}

// Used when a source path exists but readCurrent yields no content, reported as a plain ENOENT
// read failure.
Error sourceMissing(const fs::path& path)
{
    return Error{ENOENT, "cannot read " + path.string() + ": " + std::strerror(ENOENT)};
}

// stat follows links, so a dangling link counts as absent, and so does any stat failure such as a
// permission error.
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
    // With agentID "x", the line runs the hook with "--source x" only when the program is
    // executable; the trailing exit 0 makes the entry succeed even when the program is missing or
    // fails. configurationReadBack passes this same text to the editors' readBack.
    return "/bin/sh -c '[ -x \"$HOME/.corvelle/bin/corvelle-hook\" ] && \"$HOME/.corvelle/bin/corvelle-hook\" --source "
           + std::string(agentID) + "; exit 0'";
}

AgentHookInstaller::AgentHookInstaller(AgentSpec spec,
                                       std::optional<fs::path> configDirectory,
                                       std::optional<fs::path> hookBinary)
    : m_spec(std::move(spec))
{
    // Given values take precedence; otherwise the agent's own folder and the data folder's hook
    // path are used.
    m_configDirectory = configDirectory ? std::move(*configDirectory) : m_spec.configDirURL();
    m_hookBinary = hookBinary ? std::move(*hookBinary) : CVPaths::bin() / "corvelle-hook";
}

fs::path AgentHookInstaller::configFile() const
{
    return m_configDirectory / m_spec.configFile;
}

std::size_t AgentHookInstaller::removeLeftoverTemporaries()
{
    // Each folder once, by its real path: the writer puts its temporary beside the file a link
    // names, and the clean-up looks into a folder only by a path without links.
    std::set<fs::path> folders;
    // canonical fails for a folder that does not exist, so missing folders are skipped instead of
    // cleaned.
    const auto add = [&folders](const fs::path& folder) {
        std::error_code ec;
        fs::path real = fs::canonical(folder, ec);
        if (!ec)
            folders.insert(std::move(real));
    };
    // Covers every agent of the table, not only one, since the function is static.
    for (const AgentSpec& agent : Agents::all()) {
        const AgentHookInstaller installer(agent);
        add(installer.configDirectory());
        // config.toml and the plug-in path are included for every agent whatever its mechanism;
        // each file's folder is taken after its links are resolved, so a linked configuration has
        // its target's folder cleaned too.
        for (const fs::path& file :
             {installer.configFile(), installer.configDirectory() / "config.toml", installer.opencodePluginFile()})
            add(resolveSymlinks(file).parent_path());
    }
    std::size_t removed = 0;
    // The set removes duplicates, so a folder shared by several agents or reached twice is cleaned
    // once.
    for (const fs::path& folder : folders)
        removed += corvelle::removeLeftoverTemporaries(folder);
    return removed;
}

fs::path AgentHookInstaller::opencodePluginFile() const
{
    // absolute() resolves a relative configuration folder against the current working folder; this
    // path string is what registration writes and read-back compares.
    return fs::absolute(m_configDirectory / "plugins" / "corvelle.js");
}

std::optional<fs::path> AgentHookInstaller::pluginSourceDir()
{
    std::lock_guard lock(pluginSourceMutex());
    // Returns a copy taken under the lock, so a concurrent setPluginSourceDir cannot change it
    // underneath the caller.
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
    // Expected names come from the events table, the cursorEvents list, or the single pseudo-event
    // "plugin", depending on the mechanism.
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
    // A missing file reads as an empty object, so connecting creates a fresh configuration.
    if (!data)
        return Json::object();
    // One error, naming the configuration file, serves every validation failure below.
    const Error invalid = ChangeError::invalidConfiguration(configFile().string()).toError();
    // keepsComments(m_spec.id) chooses a parser that accepts comments for the agents whose files
    // allow them.
    auto parsed = JsonHooksEditor::parsed(*data, JsonHooksEditor::keepsComments(m_spec.id));
    if (!parsed || !parsed->is_object())
        return invalid;
    const Json& configuration = *parsed;
    // If "hooks" is present, it must be an object whose members are all arrays of objects; any
    // other shape refuses the whole file.
    if (configuration.contains("hooks")) {
        const Json& hooks = configuration["hooks"];
        if (!hooks.is_object())
            return invalid;
        for (const auto& entries : hooks) {
            if (!isArrayOfObjects(entries))
                return invalid;
            // For cursorHooks the inner per-entry "hooks" check is skipped; other mechanisms
            // require any such member to be an array of objects.
            if (m_spec.mechanism == AgentSpec::Mechanism::cursorHooks)
                continue;
            for (const auto& entry : entries) {
                if (entry.contains("hooks") && !isArrayOfObjects(entry["hooks"]))
                    return invalid;
            }
        }
    }
    // For the plug-in mechanism, a "plugin" member must be an array of strings.
    if (m_spec.mechanism == AgentSpec::Mechanism::opencodePlugin && configuration.contains("plugin")
        && !isArrayOfStrings(configuration["plugin"]))
        return invalid;
    return std::move(*parsed);
}

// --- Plans -----------------------------------------------------------------------------------

Result<HookChangePlan> AgentHookInstaller::connectionPlan(bool connecting,
                                                          const std::optional<fs::path>& hookBinarySource) const
{
    const fs::path configPath = configFile();
    // An absent value means there is no file; a read failure stops planning before anything is
    // edited.
    auto configBefore = HookChangePlan::readCurrent(configPath);
    if (!configBefore)
        return configBefore.error();
    const std::optional<std::string>& before = configBefore.value();

    // The edit is computed before any change is collected, so an invalid configuration fails with
    // nothing planned.
    auto edit = configurationEdit(before, connecting);
    if (!edit)
        return edit.error();

    // The hook program first, then the configuration, then the mechanism's other file.
    std::vector<HookChangePlan::FileChange> changes;
    // The program is planned only when connecting with a source; disconnecting never touches the
    // installed program.
    if (connecting && hookBinarySource) {
        auto program = hookProgramChange(*hookBinarySource);
        if (!program)
            return program.error();
        changes.push_back(std::move(program.value()));
    }
    // Disconnecting with no configuration adds no change for it, so no file is created; connecting
    // always writes it, creating it if absent.
    if (connecting || before)
        changes.emplace_back(configPath, before, std::move(edit.value().after));
    for (auto& change : edit.value().extra)
        changes.push_back(std::move(change));
    // The plan carries the agent's name, the direction and the expected events alongside the
    // ordered changes.
    return HookChangePlan(m_spec.name, connecting, expectedEvents(), std::move(changes));
}

Result<AgentHookInstaller::ConfigurationEdit>
AgentHookInstaller::configurationEdit(const std::optional<std::string>& before, bool connecting) const
{
    switch (m_spec.mechanism) {
    case AgentSpec::Mechanism::jsonHooks:
        return jsonHooksEdit(before, connecting);
    case AgentSpec::Mechanism::cursorHooks:
        return cursorHooksEdit(before, connecting);
    case AgentSpec::Mechanism::codexHooks:
        return codexEdit(before, connecting);
    case AgentSpec::Mechanism::kimiTOML:
        return kimiEdit(before, connecting);
    case AgentSpec::Mechanism::opencodePlugin:
        return opencodeEdit(before, connecting);
    }
    return ConfigurationEdit{};
}

Result<AgentHookInstaller::ConfigurationEdit>
AgentHookInstaller::jsonHooksEdit(const std::optional<std::string>& before, bool connecting) const
{
    auto configuration = configurationJSON(before);
    if (!configuration)
        return configuration.error();
    const std::string command = managedCommand(m_spec.id);
    // Both editors start from the validated object; uninstalled needs neither the events nor the
    // command.
    const Json edited = connecting ? JsonHooksEditor::installed(configuration.value(), m_spec.events, command)
                                   : JsonHooksEditor::uninstalled(configuration.value());
    // The in-place text edit is used only when a file existed and the agent keeps comments;
    // otherwise the object is serialized afresh.
    if (before && JsonHooksEditor::keepsComments(m_spec.id)) {
        // The agent keeps the user's comments in this file: so do we, changing the text of the
        // hooks alone.
        auto text = JsonHooksEditor::editedText(*before, edited);
        // A failed in-place edit is reported as an invalid configuration, so the file is left as
        // it was.
        if (!text)
            return ChangeError::invalidConfiguration(configFile().string()).toError();
        return ConfigurationEdit{std::move(*text), {}};
    }
    // The text is written from the Json value alone, so the previous text's layout is not
    // consulted.
    return ConfigurationEdit{ConfigJSON::serialize(edited), {}};
}

Result<AgentHookInstaller::ConfigurationEdit>
AgentHookInstaller::cursorHooksEdit(const std::optional<std::string>& before, bool connecting) const
{
    auto configuration = configurationJSON(before);
    if (!configuration)
        return configuration.error();
    const std::string command = managedCommand(m_spec.id);
    const Json edited = connecting ? CursorHooksEditor::installed(configuration.value(), m_spec.cursorEvents, command)
                                   : CursorHooksEditor::uninstalled(configuration.value());
    return ConfigurationEdit{ConfigJSON::serialize(edited), {}};
}

Result<AgentHookInstaller::ConfigurationEdit> AgentHookInstaller::codexEdit(const std::optional<std::string>& before,
                                                                            bool connecting) const
{
    // The hooks file is edited exactly as for jsonHooks; config.toml joins as an extra change when
    // codexTomlChange returns one.
    auto edit = jsonHooksEdit(before, connecting);
    if (!edit)
        return edit.error();
    auto toml = codexTomlChange(connecting);
    if (!toml)
        return toml.error();
    // An empty optional, meaning disconnecting found no config.toml, adds nothing.
    if (toml.value())
        edit.value().extra.push_back(std::move(*toml.value()));
    return edit;
}

Result<std::optional<HookChangePlan::FileChange>> AgentHookInstaller::codexTomlChange(bool connecting) const
{
    const fs::path tomlPath = m_configDirectory / "config.toml";
    auto tomlBefore = HookChangePlan::readCurrent(tomlPath);
    if (!tomlBefore)
        return tomlBefore.error();
    const std::optional<std::string>& tomlText = tomlBefore.value();
    // A config.toml that is not valid UTF-8 is refused instead of edited.
    if (tomlText && !isValidUtf8(*tomlText))
        return ChangeError::invalidConfiguration(tomlPath.string()).toError();
    // Our notify line is removed in both directions, and a missing file is edited as empty text.
    std::string text = CodexTomlEditor::withoutOurNotify(tomlText.value_or(""));
    if (connecting) {
        // If featureEnabled cannot switch the feature on in this text, the whole plan fails.
        auto enabled = CodexTomlEditor::featureEnabled(text);
        if (!enabled)
            return ChangeError::invalidConfiguration(tomlPath.string()).toError();
        text = std::move(*enabled);
    }
    // Disconnecting with no file plans nothing; connecting with no file creates one from empty
    // text with the feature on.
    if (!connecting && !tomlText)
        return std::optional<HookChangePlan::FileChange>();
    // The line rules keep the user's layout; the parser makes sure they kept the meaning too,
    // and a file that was not valid TOML before is not touched at all.
    if (!CodexTomlEditor::editIsSound(tomlText, text, connecting))
        return ChangeError::invalidConfiguration(tomlPath.string()).toError();
    // The change records the prior text, or its absence, beside the new text.
    return std::optional<HookChangePlan::FileChange>(std::in_place, tomlPath, tomlText, std::move(text));
}

Result<AgentHookInstaller::ConfigurationEdit> AgentHookInstaller::kimiEdit(const std::optional<std::string>& before,
                                                                           bool connecting) const
{
    const fs::path configPath = configFile();
    // Non-UTF-8 TOML is refused before any editing.
    if (before && !isValidUtf8(*before))
        return ChangeError::invalidConfiguration(configPath.string()).toError();
    const std::string command = managedCommand(m_spec.id);
    // A missing file is edited as empty text.
    const std::string text = before.value_or("");
    std::string after =
        connecting ? KimiTomlEditor::installed(text, m_spec.events, command) : KimiTomlEditor::uninstalled(text);
    // When disconnecting with no file, the check is skipped because connectionPlan does not write
    // `after` in that case.
    if ((connecting || before) && !KimiTomlEditor::editIsSound(before, after, connecting, m_spec.events, command))
        return ChangeError::invalidConfiguration(configPath.string()).toError();
    return ConfigurationEdit{std::move(after), {}};
}

Result<AgentHookInstaller::ConfigurationEdit> AgentHookInstaller::opencodeEdit(const std::optional<std::string>& before,
                                                                               bool connecting) const
{
    auto configuration = configurationJSON(before);
    if (!configuration)
        return configuration.error();
    // The absolute plug-in path is what registration records and what read-back later compares.
    const fs::path pluginFile = opencodePluginFile();
    ConfigurationEdit edit;
    edit.after =
        ConfigJSON::serialize(connecting ? OpenCodeEditor::registered(configuration.value(), pluginFile.string())
                                         : OpenCodeEditor::unregistered(configuration.value()));
    // The current plug-in bytes are read in both directions, so the change knows what it replaces.
    auto pluginBefore = HookChangePlan::readCurrent(pluginFile);
    if (!pluginBefore)
        return pluginBefore.error();
    if (!connecting) {
        // Disconnecting plans the plug-in file's removal (new content absent) whether or not it
        // exists; the unregistration is in edit.after.
        edit.extra.emplace_back(pluginFile, pluginBefore.value(), std::nullopt);
        return edit;
    }
    // The source folder is the value of setPluginSourceDir, otherwise CVPaths::bin(); the file
    // name is fixed.
    const fs::path source = pluginSourceDir().value_or(CVPaths::bin()) / "corvelle-opencode.js";
    // An absent bundled file gives missingResource; a file that exists but reads as absent gives
    // sourceMissing instead.
    if (!existsAt(source))
        return ChangeError::missingResource(source.string()).toError();
    auto sourceContent = HookChangePlan::readCurrent(source);
    if (!sourceContent)
        return sourceContent.error();
    if (!sourceContent.value())
        return sourceMissing(source);
    edit.extra.emplace_back(pluginFile, pluginBefore.value(), std::move(*sourceContent.value()));
    return edit;
}

Result<HookChangePlan::FileChange> AgentHookInstaller::hookProgramChange(const fs::path& source) const
{
    if (!existsAt(source))
        return ChangeError::missingResource(source.string()).toError();
    // kProgramLimit raises readCurrent's size limit for the program.
    auto program = HookChangePlan::readCurrent(source, kProgramLimit);
    if (!program)
        return program.error();
    if (!program.value())
        return sourceMissing(source);
    // The installed copy is read so the change records what it replaces; its absence is not an
    // error.
    auto installed = HookChangePlan::readCurrent(m_hookBinary, kProgramLimit);
    if (!installed)
        return installed.error();
    return HookChangePlan::FileChange(m_hookBinary, installed.value(), std::move(*program.value()), true, false);
}

Result<void> AgentHookInstaller::connect(const fs::path& hookBinarySource) const
{
    // Planning errors return before any file changes; apply's own errors pass through unchanged.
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
    // No hook source is given, so the installed program stays in place.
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
    const fs::path configPath = configFile();
    // A missing configuration means not connected rather than unreadable.
    if (!existsAt(configPath))
        return HookConnectionHealth::notConnected();
    auto bytes = HookChangePlan::readCurrent(configPath);
    if (!bytes)
        return HookConnectionHealth::unreadable(bytes.error().message);
    // A file present at stat but absent at read, such as one removed between the two calls, also
    // counts as not connected.
    if (!bytes.value())
        return HookConnectionHealth::notConnected();

    // Parse and validation failures come back as the unreadable state with their message, so
    // health itself never fails.
    auto readBack = configurationReadBack(*bytes.value());
    if (!readBack)
        return HookConnectionHealth::unreadable(readBack.error().message);
    // The feature state is empty unless the mechanism is codexHooks and something of ours is
    // installed.
    return HookConnectionHealth::assemble(expectedEvents(),
                                          readBack.value().installed,
                                          readBack.value().current,
                                          codexFeatureState(readBack.value()),
                                          HookChangePlan::isExecutableFile(m_hookBinary));
}

Result<ReadBack> AgentHookInstaller::configurationReadBack(const std::string& content) const
{
    const std::string command = managedCommand(m_spec.id);
    // The TOML mechanism must be valid UTF-8 and parse before its read-back; every other mechanism
    // goes through configurationJSON's shape checks.
    if (m_spec.mechanism == AgentSpec::Mechanism::kimiTOML) {
        if (!isValidUtf8(content) || !TomlEditing::parsedToml(content))
            return ChangeError::invalidConfiguration(configFile().string()).toError();
        return KimiTomlEditor::readBack(content, m_spec.events, command);
    }
    auto configuration = configurationJSON(content);
    if (!configuration)
        return configuration.error();
    switch (m_spec.mechanism) {
    case AgentSpec::Mechanism::jsonHooks:
    case AgentSpec::Mechanism::codexHooks:
        return JsonHooksEditor::readBack(configuration.value(), m_spec.events, command);
    case AgentSpec::Mechanism::cursorHooks:
        return CursorHooksEditor::readBack(configuration.value(), command);
    case AgentSpec::Mechanism::opencodePlugin: {
        const std::string pluginPath = opencodePluginFile().string();
        // Whether the plug-in file exists is passed in, so a registration whose file is gone can
        // be told apart.
        return OpenCodeEditor::readBack(configuration.value(), pluginPath, existsAt(pluginPath));
    }
    case AgentSpec::Mechanism::kimiTOML:
        break;
    }
    // Reached only from the kimiTOML case, which has already returned above.
    return ReadBack{};
}

std::optional<bool> AgentHookInstaller::codexFeatureState(const ReadBack& readBack) const
{
    // An empty result means the feature question does not apply.
    if (m_spec.mechanism != AgentSpec::Mechanism::codexHooks || readBack.installed.empty())
        return std::nullopt;
    auto toml = HookChangePlan::readCurrent(m_configDirectory / "config.toml");
    // A missing, unreadable or non-UTF-8 config.toml is judged as empty text.
    const bool readable = toml && toml.value() && isValidUtf8(*toml.value());
    return CodexTomlEditor::hooksEnabled(readable ? std::string_view(*toml.value()) : std::string_view());
}

bool AgentHookInstaller::isConnected() const
{
    // Any state other than configured counts as not connected.
    return health().state == HookConnectionHealth::State::configured;
}

// --- Hook program ----------------------------------------------------------------------------

Result<void> AgentHookInstaller::installHookBinary(const fs::path& source, const std::optional<fs::path>& destination)
{
    fs::path target;
    // An explicit destination skips CVPaths::ensure; its folders come only from create_directories
    // below.
    if (destination) {
        target = *destination;
    } else {
        if (auto ensured = CVPaths::ensure(); !ensured)
            return ensured.error();
        target = CVPaths::bin() / "corvelle-hook";
    }
    std::error_code ec;
    // A bare file name has an empty parent, so "." is used as the folder.
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::create_directories(folder, ec);
    if (ec)
        return Error{ec.value(), "cannot create " + folder.string() + ": " + ec.message()};

    // The source is read completely before anything at the target is removed, so a missing source
    // leaves the target untouched.
    auto program = HookChangePlan::readCurrent(source, kProgramLimit);
    if (!program)
        return program.error();
    if (!program.value())
        return sourceMissing(source);

    // Whatever stands in the way that a rename cannot replace (a folder) goes first.
    struct stat st
    {
    };
    // lstat does not follow links, so only a real folder is removed here; a link, even to a
    // folder, is left for the write to replace.
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fs::remove_all(target, ec);

    // The new program is complete and executable before it takes the old one's place; a link
    // at the target is replaced, not followed, and an old read-only copy does not lend its mode.
    return writeFileAtomic(
        target, *program.value(), AtomicWriteOptions{.mode = 0755, .keepExistingMode = false, .followLinks = false});
}

void AgentHookInstaller::refreshHookBinary(const fs::path& source, const std::optional<fs::path>& destination)
{
    // A failed read or a missing source ends the refresh silently.
    auto program = HookChangePlan::readCurrent(source, kProgramLimit);
    if (!program || !program.value())
        return;
    const fs::path target = destination ? *destination : CVPaths::bin() / "corvelle-hook";
    auto installed = HookChangePlan::readCurrent(target, kProgramLimit);
    // Identical bytes mean nothing to do; if the installed copy cannot be read, the program is
    // installed anyway.
    if (installed && installed.value() == program.value())
        return;
    // Without a destination the data folders are made (owner-only) before the copy.
    (void)installHookBinary(source, destination);
}

} // namespace corvelle
