#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookChangePlan.h"
#include "core/agents/HookConnectionHealth.h"
#include "core/agents/HookEditing.h"
#include "core/base/Json.h"
#include "core/base/Result.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Knows, for one agent, which files connecting or disconnecting it touches, what they will
/// hold, and whether the agent is connected now. Also keeps the installed hook program in step
/// with the application's copy. The editors are pure functions from an old configuration to a
/// new one: they first remove everything of ours and then, when connecting, add fresh entries,
/// so connecting twice equals connecting once and the user's own entries are never touched.
class AgentHookInstaller
{
public:
    /// Text that marks a hook entry, a notify line or a TOML line as ours.
    static constexpr std::string_view marker = HookEditing::marker;
    /// First line of every managed block in a TOML file.
    static constexpr std::string_view kimiMarker = HookEditing::kimiMarker;
    /// The end of the OpenCode plug-in path that marks it as ours.
    static constexpr std::string_view opencodePluginSuffix = HookEditing::opencodePluginSuffix;

    /// The one shell line every managed hook entry runs: the hook program from its fixed place
    /// under $HOME when it is there and executable, exiting 0 in every case.
    static std::string managedCommand(std::string_view agentID);

    /// `configDirectory` defaults to the agent's `AgentSpec::configDirURL()`, `hookBinary` to
    /// "corvelle-hook" in the data folder's `bin` folder.
    explicit AgentHookInstaller(AgentSpec spec,
                                std::optional<std::filesystem::path> configDirectory = std::nullopt,
                                std::optional<std::filesystem::path> hookBinary = std::nullopt);

    const AgentSpec& spec() const
    {
        return m_spec;
    }
    const std::filesystem::path& configDirectory() const
    {
        return m_configDirectory;
    }
    /// `configDirectory` with the agent's configuration file name.
    std::filesystem::path configFile() const;

    /// Where the OpenCode plug-in file is taken from; set once by the application at launch.
    /// When absent, the data folder's `bin` folder is used.
    static std::optional<std::filesystem::path> pluginSourceDir();
    static void setPluginSourceDir(std::optional<std::filesystem::path> folder);

    /// The agent's connection state, read from its files on every call. Never fails.
    HookConnectionHealth health() const;
    bool isConnected() const;

    /// The plan that connects (installing `hookBinarySource` too, when given) or disconnects the
    /// agent. Fails when a file cannot be read, a configuration is not valid, or a bundled
    /// resource is missing. A TOML file is also refused when it does not parse, or when the
    /// edited text would not parse or would differ in anything but our own entries. Settings
    /// that their agent reads with comments (Gemini CLI, Qwen Code) are read so too, and only
    /// the text of their "hooks" member changes; they are refused when the edited text would
    /// not read back as exactly the intended configuration.
    Result<HookChangePlan>
    connectionPlan(bool connecting, const std::optional<std::filesystem::path>& hookBinarySource = std::nullopt) const;
    /// Plans and applies at once, without review.
    Result<void> connect(const std::filesystem::path& hookBinarySource) const;
    Result<void> disconnect() const;

    /// Installs the hook program when the application's copy exists and differs from the
    /// installed one; failures are ignored.
    static void refreshHookBinary(const std::filesystem::path& source,
                                  const std::optional<std::filesystem::path>& destination = std::nullopt);
    /// Copies the hook program into place as one atomic replacement with mode 0755, so an agent
    /// starting a hook meanwhile runs either the old program or the new one.
    static Result<void> installHookBinary(const std::filesystem::path& source,
                                          const std::optional<std::filesystem::path>& destination = std::nullopt);

    /// Removes what interrupted writes of the installer (and of the always-allow rules) left
    /// beside the files they edit: in every agent's configuration folder, the folder its files'
    /// links lead to and the OpenCode plug-in folder, only files named as `writeFileAtomic` names
    /// its temporaries that no process holds. For the application's start, before it writes
    /// there. Gives how many it removed.
    static std::size_t removeLeftoverTemporaries();

private:
    /// The new content of the agent's configuration file, and the change of the one other file
    /// its mechanism uses, if any.
    struct ConfigurationEdit
    {
        std::string after;
        std::vector<HookChangePlan::FileChange> extra;
    };

    // The steps of `connectionPlan`: the edit of the configuration, by mechanism, and the copy
    // of the hook program.
    Result<ConfigurationEdit> configurationEdit(const std::optional<std::string>& before, bool connecting) const;
    Result<ConfigurationEdit> jsonHooksEdit(const std::optional<std::string>& before, bool connecting) const;
    Result<ConfigurationEdit> cursorHooksEdit(const std::optional<std::string>& before, bool connecting) const;
    /// "hooks.json" as for JSON hooks, and the hooks feature switch in "config.toml".
    Result<ConfigurationEdit> codexEdit(const std::optional<std::string>& before, bool connecting) const;
    /// The change of Codex's "config.toml"; none when disconnecting finds no such file.
    Result<std::optional<HookChangePlan::FileChange>> codexTomlChange(bool connecting) const;
    Result<ConfigurationEdit> kimiEdit(const std::optional<std::string>& before, bool connecting) const;
    /// "opencode.json" and the plug-in file it registers.
    Result<ConfigurationEdit> opencodeEdit(const std::optional<std::string>& before, bool connecting) const;
    Result<HookChangePlan::FileChange> hookProgramChange(const std::filesystem::path& source) const;

    // The steps of `health`.
    /// What the configuration holds of ours; fails when it cannot be parsed or validated.
    Result<HookEditing::ReadBack> configurationReadBack(const std::string& content) const;
    /// Whether Codex's hooks feature is on, asked only once something of ours is installed.
    std::optional<bool> codexFeatureState(const HookEditing::ReadBack& readBack) const;

    /// The events a connected agent has, in table order.
    std::vector<std::string> expectedEvents() const;
    /// The current bytes of a JSON configuration as an object, validated for the mechanism;
    /// read with comments for the agents that allow them.
    Result<Json> configurationJSON(const std::optional<std::string>& data) const;
    std::filesystem::path opencodePluginFile() const;

    AgentSpec m_spec;
    std::filesystem::path m_configDirectory;
    std::filesystem::path m_hookBinary;
};

} // namespace corvelle
