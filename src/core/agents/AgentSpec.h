#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// One coding agent the system can connect to: where its own configuration lives under the
/// user's home folder and how hooks are installed into it.
struct AgentSpec
{
    /// One hook event to install, spelled as the agent spells it.
    struct HookEvent
    {
        std::string name;
        /// Seconds written into the agent's configuration; absent means none is written.
        std::optional<int> timeout;
        std::string matcher;

        bool operator==(const HookEvent&) const = default;
    };

    /// How hooks are installed.
    enum class Mechanism
    {
        /// A JSON settings file with a "hooks" object keyed by event name (`events`).
        jsonHooks,
        /// A JSON "hooks.json" with "version" and command entries per event (`cursorEvents`).
        cursorHooks,
        /// A "hooks.json" like jsonHooks plus the hooks switch in "config.toml" (`events`).
        codexHooks,
        /// Managed `[[hooks]]` blocks appended to a TOML file (`events`).
        kimiTOML,
        /// A plug-in file registered in the agent's JSON configuration; no events.
        opencodePlugin,
    };

    /// How `corvelle-hook` reads the agent's events and answers its requests.
    enum class EventFormat
    {
        /// Claude Code's hook keys on standard input and its decision output.
        claudeStyle,
        /// Codex's hook keys, or its older notify call with a JSON object in the last argument.
        codex,
        /// Gemini CLI's event names, mapped onto Claude Code's; notices only.
        gemini,
        /// Cursor's hooks.json events; notices only.
        cursor,
    };

    /// Used as the hook program's `--source` value and as the key elsewhere.
    std::string id;
    /// Shown to the user and used as the name of change plans.
    std::string name;
    /// The short label of rows and chips ("Claude", "opencode").
    std::string shortName{};
    /// Relative to the home folder; may contain a slash. A folder under ".config" moves with
    /// XDG_CONFIG_HOME (see `configDirURL()`).
    std::string configDir;
    std::string configFile;
    Mechanism mechanism = Mechanism::jsonHooks;
    /// The events of jsonHooks, codexHooks and kimiTOML in installation order; empty otherwise.
    std::vector<HookEvent> events{};
    /// The event names of cursorHooks in installation order; empty otherwise.
    std::vector<std::string> cursorEvents{};
    EventFormat eventFormat = EventFormat::claudeStyle;
    /// How long a permission request waits for the user, counted from the hook's start, for an
    /// agent that stops waiting for its hook sooner than the hook's usual day; absent: the usual wait.
    std::optional<double> replyWaitSeconds{};
    /// Whether the agent reads its JSON settings with "//" and "/* */" comments and writes them back
    /// keeping them: its file is then read so and edited as text; otherwise it is strict JSON,
    /// written whole.
    bool settingsHaveComments = false;
    /// The name the agent's program runs under, as the executable or as the script an interpreter
    /// runs: a terminal running it keeps the agent's sessions there alive.
    std::string programName{};
    /// Whether the program's name anywhere in a terminal's command lines keeps every session on
    /// that terminal alive, whichever agent it came from (other agents run under these two).
    bool programKeepsAnySession = false;
    /// The command, before the session id, that resumes one of the agent's past sessions in its
    /// folder ("claude --resume"); empty when sessions cannot be resumed from here.
    std::string resumeCommand{};
    /// The command typed into the agent's terminal to switch its model, followed by the model's
    /// name when one is given ("/model"); empty when the agent has none.
    std::string modelCommand{};

    /// The configuration folder (read anew on every call): under the current home folder, except
    /// that a `configDir` starting with ".config/" lies in $XDG_CONFIG_HOME instead when that is
    /// set and absolute. Detection, connection, health and removal all use this folder.
    std::filesystem::path configDirURL() const;
    std::filesystem::path configFileURL() const;
    /// Whether anything, file or folder, exists at `configDirURL()`.
    bool isDetected() const;

    bool operator==(const AgentSpec&) const = default;
};

} // namespace corvelle
