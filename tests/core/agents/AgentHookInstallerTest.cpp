#include "core/agents/AgentHookInstaller.h"

#include "core/agents/AgentConnections.h"
#include "core/agents/Agents.h"
#include "core/agents/CodexTomlEditor.h"
#include "core/agents/CommentedJsonText.h"
#include "core/agents/CursorHooksEditor.h"
#include "core/agents/JsonHooksEditor.h"
#include "core/agents/KimiTomlEditor.h"
#include "core/agents/OpenCodeEditor.h"
#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace corvelle
{
namespace
{
namespace fs = std::filesystem;
using HookEvent = AgentSpec::HookEvent;
using State = HookConnectionHealth::State;

const std::string kClaudeCommand = "/bin/sh -c '[ -x \"$HOME/.corvelle/bin/corvelle-hook\" ] && "
                                   "\"$HOME/.corvelle/bin/corvelle-hook\" --source claude; exit 0'";

void writeBytes(const fs::path& path, const std::string& bytes, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

mode_t modeOf(const fs::path& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

ino_t inodeOf(const fs::path& path)
{
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

/// Runs the system's python3 with a program and arguments; true when it exits 0.
bool python(const std::string& program, const std::vector<std::string>& arguments)
{
    std::string line = "/usr/bin/python3 -c " + shellQuote(program);
    for (const auto& argument : arguments)
        line += " " + shellQuote(argument);
    const int status = std::system(line.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AgentSpec agent(const char* id)
{
    auto spec = Agents::byID(id);
    EXPECT_TRUE(spec) << id;
    return spec.value_or(AgentSpec{});
}

/// A private home folder for the life of a test, with HOME pointing at it.
class AgentHookInstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previousPluginDir = AgentHookInstaller::pluginSourceDir();
        m_resources = m_home / "bundle" / "Resources";
        writeBytes(m_resources / "corvelle-opencode.js", "export const CorvellePlugin = async () => ({});\n");
        AgentHookInstaller::setPluginSourceDir(m_resources);
        m_hookSource = m_home / "bundle" / "Helpers" / "corvelle-hook";
        writeBytes(m_hookSource, "#!/bin/sh\nexit 0\n", 0755);
    }
    void TearDown() override
    {
        AgentHookInstaller::setPluginSourceDir(m_previousPluginDir);
    }

    corvelle::testing::ScopedTempHome m_temp{"corvelle-installer"};
    fs::path m_home = m_temp.path();
    fs::path m_resources;
    fs::path m_hookSource;
    std::optional<fs::path> m_previousPluginDir;
};

// --- Editors ---------------------------------------------------------------------------------

TEST(AgentHookInstallerEditors, ManagedCommandNamesTheFixedProgramAndAlwaysSucceeds)
{
    EXPECT_EQ(AgentHookInstaller::managedCommand("claude"), kClaudeCommand);
    EXPECT_EQ(std::string(AgentHookInstaller::kimiMarker), "# corvelle: managed hook \xE2\x80\x94 do not edit");
}

TEST(AgentHookInstallerEditors, JsonHooksReplaceOnlyOurEntries)
{
    const std::vector<HookEvent> events = {{"PermissionRequest", 86400, "*"}, {"Stop", std::nullopt, "*"}};
    const Json userHook = {{"type", "command"}, {"command", "notify-send done"}};
    const Json oldOurs = {{"type", "command"}, {"command", "/old/corvelle-hook --source claude"}};
    const Json configuration = {
        {"model", "opus"},
        {"hooks",
         {{"Stop",
           Json::array({
               {{"matcher", "*"}, {"hooks", Json::array({userHook, oldOurs})}},
               {{"matcher", "*"}, {"hooks", Json::array({oldOurs})}},
           })},
          {"PreToolUse", Json::array({{{"matcher", "Bash"}, {"hooks", Json::array({oldOurs})}}})},
          {"Custom", Json::array({{{"matcher", "x"}}})}}},
    };

    const Json once = JsonHooksEditor::installed(configuration, events, kClaudeCommand);
    const Json twice = JsonHooksEditor::installed(once, events, kClaudeCommand);
    EXPECT_EQ(once, twice);
    const Json ours = {{"type", "command"}, {"command", kClaudeCommand}};
    Json oursWithTimeout = ours;
    oursWithTimeout["timeout"] = 86400;
    const Json expected = {
        {"model", "opus"},
        {"hooks",
         {{"Stop",
           Json::array({
               {{"matcher", "*"}, {"hooks", Json::array({userHook})}},
               {{"matcher", "*"}, {"hooks", Json::array({ours})}},
           })},
          {"PermissionRequest", Json::array({{{"matcher", "*"}, {"hooks", Json::array({oursWithTimeout})}}})},
          {"Custom", Json::array({{{"matcher", "x"}}})}}},
    };
    EXPECT_EQ(once, expected);

    const Json removed = JsonHooksEditor::uninstalled(once);
    const Json expectedRemoved = {
        {"model", "opus"},
        {"hooks",
         {{"Stop", Json::array({{{"matcher", "*"}, {"hooks", Json::array({userHook})}}})},
          {"Custom", Json::array({{{"matcher", "x"}}})}}},
    };
    EXPECT_EQ(removed, expectedRemoved);

    struct Case
    {
        const char* name;
        Json input;
        Json expected;
    };
    const Case cases[] = {
        {"no hooks key", {{"a", 1}}, {{"a", 1}}},
        {"empty", Json::object(), Json::object()},
        {"only ours", {{"hooks", {{"Stop", Json::array({{{"hooks", Json::array({oldOurs})}}})}}}}, Json::object()},
        {"non-array value kept", {{"hooks", {{"Stop", "text"}}}}, {{"hooks", {{"Stop", "text"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonHooksEditor::uninstalled(c.input), c.expected);
    }
}

TEST(AgentHookInstallerEditors, CursorHooksKeepVersionAndUserCommands)
{
    const std::vector<std::string> events = {"stop", "afterFileEdit"};
    const std::string command = AgentHookInstaller::managedCommand("cursor");
    const std::string ours = Json(command).dump();
    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"empty gets version 1",
         "{}",
         R"({"version": 1, "hooks": {"stop": [{"command": )" + ours + R"(}], "afterFileEdit": [{"command": )" + ours
             + "}]}}"},
        {"version 2 stays, user command first, old one replaced",
         R"({"version": 2, "hooks": {"stop": [{"command": "say hi"}, {"command": "/x/corvelle-hook --old"}]}})",
         R"({"version": 2, "hooks": {"stop": [{"command": "say hi"}, {"command": )" + ours
             + R"(}], "afterFileEdit": [{"command": )" + ours + "}]}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json installed = CursorHooksEditor::installed(Json::parse(c.input), events, command);
        EXPECT_EQ(installed, Json::parse(c.expected));
        EXPECT_EQ(CursorHooksEditor::installed(installed, events, command), installed);
    }
    EXPECT_EQ(CursorHooksEditor::uninstalled(Json::parse(cases[1].expected)),
              Json::parse(R"({"version": 2, "hooks": {"stop": [{"command": "say hi"}]}})"));
    EXPECT_EQ(CursorHooksEditor::uninstalled(Json::parse(R"({"version": 1})")), Json::parse(R"({"version": 1})"));
}

TEST(AgentHookInstallerEditors, CodexConfigTextGainsTheHooksSwitch)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"empty file", "", "\n[features]\nhooks = true\n"},
        {"no features table", "model = \"o3\"\n", "model = \"o3\"\n\n[features]\nhooks = true\n"},
        {"switch off", "[features]\nhooks = false # old\nx = 1\n", "[features]\nhooks = true\nx = 1\n"},
        {"table without switch", "a = 1\n[features]\nx = 1\n", "a = 1\n[features]\nhooks = true\nx = 1\n"},
        {"commented switch does not count",
         "[features]\n# hooks = true\n",
         "[features]\nhooks = true\n# hooks = true\n"},
        {"switch in another table is not ours",
         "[other]\nhooks = false\n[features]\n",
         "[other]\nhooks = false\n[features]\nhooks = true\n"},
        {"sub-table is editable", "[features.extra]\na = 1\n", "[features.extra]\na = 1\n\n[features]\nhooks = true\n"},
        {"spaced header", "[ features ]\nhooks = false\n", std::nullopt},
        {"quoted header", "[\"features\"]\nx = 1\n", std::nullopt},
        {"dotted key", "features.hooks = false\n", std::nullopt},
        {"inline table", "features = { hooks = false }\n[x]\n", std::nullopt},
        {"line ends in CR", "[features]\r\nhooks = false\r\n", std::nullopt},
        {"switch whose value spans lines",
         "[features]\nhooks = [\n  1,\n]\nx = 1\n",
         "[features]\nhooks = true\nx = 1\n"},
        {"quoted switch", "[features]\n\"hooks\" = false\n", "[features]\nhooks = true\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodexTomlEditor::featureEnabled(c.input), c.expected);
        if (c.expected) {
            EXPECT_EQ(CodexTomlEditor::featureEnabled(*c.expected), c.expected);
        }
    }

    EXPECT_EQ(CodexTomlEditor::withoutOurNotify(
                  "notify = [\"/home/u/.corvelle/bin/corvelle-hook\", \"--notify\"]\nnotify = [\"say\"]\nx = 1"),
              "notify = [\"say\"]\nx = 1");
}

TEST(AgentHookInstallerEditors, KimiBlocksAreAppendedAndRemovedByMarker)
{
    const auto kimi = agent("kimi");
    const std::string command = AgentHookInstaller::managedCommand("kimi");
    const std::string installed = KimiTomlEditor::installed("model = \"k2\"", kimi.events, command);

    const std::string marker(AgentHookInstaller::kimiMarker);
    std::string expected = "model = \"k2\"\n\n";
    for (const auto& event : kimi.events)
        expected += marker + "\n[[hooks]]\nevent = \"" + event.name + "\"\nmatcher = \"*\"\ncommand = '''" + command
                    + "'''\ntimeout = " + (event.name == "PermissionRequest" ? "86400" : "45") + "\n\n";
    EXPECT_EQ(installed, expected);
    EXPECT_EQ(KimiTomlEditor::installed(installed, kimi.events, command), installed);

    struct Case
    {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"one line then blocks", installed, "model = \"k2\"\n\n"},
        {"only managed blocks", KimiTomlEditor::installed("", kimi.events, command), ""},
        {"block that lost its empty line keeps the user's next line",
         marker + "\n[[hooks]]\nevent = \"Stop\"\nmatcher = \"*\"\ncommand = '''" + command
             + "'''\ntimeout = 45\n[tools]\nshell = true\n",
         "[tools]\nshell = true\n"},
        {"user's own hooks block right after ours",
         marker + "\n[[hooks]]\nevent = \"Stop\"\ntimeout = 45\n[[hooks]]\nevent = \"Mine\"\n",
         "[[hooks]]\nevent = \"Mine\"\n"},
        {"indented marker", "a = 1\n  " + marker + "  \n[[hooks]]\n\nb = 2", "a = 1\nb = 2"},
        {"a multi-line value added to a block goes whole",
         marker + "\n[[hooks]]\nnote = \"\"\"\n\n[x]\n\"\"\"\nevent = \"Stop\"\n\nkeep = 1",
         "keep = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KimiTomlEditor::uninstalled(c.input), c.expected);
    }
}

TEST(AgentHookInstallerEditors, OpenCodePluginListKeepsTheUsersPlugins)
{
    const std::string path = "/home/u/.config/opencode/plugins/corvelle.js";
    const Json configuration = {{"plugin", {"my-plugin", "/old/place/plugins/corvelle.js"}}, {"theme", "dark"}};
    const Json registered = OpenCodeEditor::registered(configuration, path);
    EXPECT_EQ(registered, (Json{{"plugin", {"my-plugin", path}}, {"theme", "dark"}}));
    EXPECT_EQ(OpenCodeEditor::unregistered(registered), (Json{{"plugin", {"my-plugin"}}, {"theme", "dark"}}));
    EXPECT_EQ(OpenCodeEditor::unregistered(Json{{"plugin", {path}}}), Json::object());
    EXPECT_EQ(OpenCodeEditor::unregistered(Json{{"plugin", "odd"}}), (Json{{"plugin", "odd"}}));
}

// --- Plans over the real agent table ---------------------------------------------------------

struct AgentFiles
{
    const char* id;
    /// The user's own files before anything of ours, relative to the home folder.
    std::map<std::string, std::string> userFiles;
};

std::string serialized(const Json& json)
{
    return ConfigJSON::serialize(json);
}

// The user's files of every agent in the table: a settings file with a hook of the user's own for
// an agent with JSON hooks, unless it is listed with files of its own.
std::vector<AgentFiles> agentFiles()
{
    const Json userHooks = {
        {"hooks",
         {{"Stop",
           Json::array(
               {{{"matcher", "*"}, {"hooks", Json::array({{{"type", "command"}, {"command", "say done"}}})}}})}}},
        {"theme", "dark"}};
    const std::vector<AgentFiles> own = {
        {"gemini", {{".gemini/settings.json", serialized({{"general", {{"vimMode", true}}}})}}},
        {"cursor",
         {{".cursor/hooks.json",
           serialized({{"version", 1}, {"hooks", {{"stop", Json::array({{{"command", "x"}}})}}}})}}},
        {"codex",
         {{".codex/hooks.json", serialized(userHooks)},
          {".codex/config.toml", "model = \"o3\"\n\n[profiles.fast]\nmodel = \"mini\"\n"}}},
        {"kimi", {{".kimi/config.toml", "default_model = \"k2\"\n\n[models.k2]\nprovider = \"moonshot\"\n"}}},
        {"opencode", {{".config/opencode/opencode.json", serialized({{"plugin", {"opencode-wakatime"}}})}}},
    };
    std::vector<AgentFiles> result;
    for (const auto& spec : Agents::all()) {
        const auto listed =
            std::find_if(own.begin(), own.end(), [&](const AgentFiles& files) { return files.id == spec.id; });
        if (listed != own.end())
            result.push_back(*listed);
        else if (spec.mechanism == AgentSpec::Mechanism::jsonHooks)
            result.push_back({spec.id.c_str(), {{spec.configDir + "/" + spec.configFile, serialized(userHooks)}}});
    }
    return result;
}

TEST_F(AgentHookInstallerTest, EveryAgentConnectsOnceAndDisconnectsCleanly)
{
    ASSERT_EQ(agentFiles().size(), Agents::all().size());
    for (const auto& files : agentFiles()) {
        SCOPED_TRACE(files.id);
        for (const auto& [relative, content] : files.userFiles)
            writeBytes(m_home / relative, content, 0600);
        const AgentHookInstaller installer(agent(files.id));
        EXPECT_EQ(installer.health().state, State::notConnected);
        EXPECT_TRUE(installer.health().issues.empty());

        auto plan = installer.connectionPlan(true, m_hookSource);
        ASSERT_TRUE(plan) << plan.error().message;
        auto backups = plan.value().apply();
        ASSERT_TRUE(backups) << backups.error().message;
        EXPECT_EQ(backups.value().size(), files.userFiles.size());

        const auto health = installer.health();
        EXPECT_EQ(health.state, State::configured) << (health.issues.empty() ? "" : health.issues.front());
        EXPECT_TRUE(installer.isConnected());
        EXPECT_FALSE(health.installedEvents.empty());
        for (const auto& [relative, content] : files.userFiles)
            EXPECT_EQ(modeOf(m_home / relative), 0600u) << relative;

        // Connecting again finds nothing to do: the files are byte-identical to what it would write.
        auto again = installer.connectionPlan(true, m_hookSource);
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_TRUE(again.value().changes().empty()) << again.value().reviewText();

        auto removal = installer.connectionPlan(false);
        ASSERT_TRUE(removal) << removal.error().message;
        ASSERT_TRUE(removal.value().apply());
        EXPECT_EQ(installer.health().state, State::notConnected);
        EXPECT_TRUE(installer.health().installedEvents.empty());

        // The user's own content is still there, byte for byte.
        for (const auto& [relative, content] : files.userFiles) {
            const auto now = readFile(m_home / relative);
            ASSERT_TRUE(now) << relative;
            if (relative.ends_with(".json"))
                EXPECT_EQ(*now, content) << relative;
            else
                EXPECT_EQ(now->substr(0, content.size()), content) << relative;
        }
    }
    EXPECT_FALSE(fs::exists(m_home / ".config/opencode/plugins/corvelle.js"));
    // Disconnecting never switches the Codex feature off again.
    EXPECT_EQ(readFile(m_home / ".codex/config.toml"),
              "model = \"o3\"\n\n[profiles.fast]\nmodel = \"mini\"\n\n[features]\nhooks = true\n");
    EXPECT_EQ(readFile(m_home / ".kimi/config.toml"),
              "default_model = \"k2\"\n\n[models.k2]\nprovider = \"moonshot\"\n\n");
}

TEST_F(AgentHookInstallerTest, AgentsWithoutConfigurationGetFreshFiles)
{
    for (const auto& spec : Agents::all()) {
        SCOPED_TRACE(spec.id);
        const AgentHookInstaller installer(spec);
        auto removal = installer.connectionPlan(false);
        ASSERT_TRUE(removal);
        for (const auto& change : removal.value().changes())
            EXPECT_NE(change.url, installer.configFile());

        ASSERT_TRUE(installer.connect(m_hookSource));
        EXPECT_TRUE(installer.isConnected());
    }
    EXPECT_TRUE(AgentConnections::anyConnected());

    const auto claude = ConfigJSON::read(m_home / ".claude/settings.json");
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->size(), 1u);
    EXPECT_EQ((*claude)["hooks"]["PermissionRequest"],
              Json::parse(R"([{"matcher":"*","hooks":[{"type":"command","command":)" + Json(kClaudeCommand).dump()
                          + R"(,"timeout":86400}]}])"));
    EXPECT_EQ((*claude)["hooks"].size(), 13u);

    // Files the agents parse as TOML stay valid TOML with what we meant to write.
    const std::string kimiCommand = AgentHookInstaller::managedCommand("kimi");
    EXPECT_TRUE(python("import sys, tomllib\n"
                       "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                       "assert len(d['hooks']) == 13, d\n"
                       "assert all(h['command'] == sys.argv[2] and h['matcher'] == '*' for h in d['hooks'])\n"
                       "assert [h['timeout'] for h in d['hooks']] == [86400] + [45] * 12\n",
                       {(m_home / ".kimi/config.toml").string(), kimiCommand}));
    EXPECT_TRUE(python("import sys, tomllib\n"
                       "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                       "assert d == {'features': {'hooks': True}}, d\n",
                       {(m_home / ".codex/config.toml").string()}));

    for (const auto& spec : Agents::all()) {
        SCOPED_TRACE(spec.id);
        ASSERT_TRUE(AgentHookInstaller(spec).disconnect());
    }
    EXPECT_FALSE(AgentConnections::anyConnected());
}

TEST_F(AgentHookInstallerTest, TomlWithUserTablesStaysValidAfterConnecting)
{
    writeBytes(m_home / ".codex/config.toml",
               "notify = [\"/x/corvelle-hook\", \"notify\"]\nmodel = \"o3\"\n[features]\nhooks = false\nweb = true\n"
               "[profiles.a]\nmodel = \"mini\"");
    writeBytes(m_home / ".kimi/config.toml", "[[hooks]]\nevent = \"Stop\"\ncommand = \"say hi\"\n[models]\nx = 1");
    ASSERT_TRUE(AgentHookInstaller(agent("codex")).connect(m_hookSource));
    ASSERT_TRUE(AgentHookInstaller(agent("kimi")).connect(m_hookSource));
    EXPECT_TRUE(python("import sys, tomllib\n"
                       "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                       "assert d == {'model': 'o3', 'features': {'hooks': True, 'web': True},"
                       " 'profiles': {'a': {'model': 'mini'}}}, d\n",
                       {(m_home / ".codex/config.toml").string()}));
    EXPECT_TRUE(python("import sys, tomllib\n"
                       "d = tomllib.load(open(sys.argv[1], 'rb'))\n"
                       "assert d['models'] == {'x': 1}, d\n"
                       "assert d['hooks'][0] == {'event': 'Stop', 'command': 'say hi'}, d\n"
                       "assert len(d['hooks']) == 14, d\n",
                       {(m_home / ".kimi/config.toml").string()}));
}

TEST_F(AgentHookInstallerTest, TomlEditsNeverBreakTheAgentsFile)
{
    const std::string marker(AgentHookInstaller::kimiMarker);
    const std::string kimiCommand = AgentHookInstaller::managedCommand("kimi");
    std::string kimiBlocks;
    for (const auto& event : agent("kimi").events)
        kimiBlocks += marker + "\n[[hooks]]\nevent = \"" + event.name + "\"\nmatcher = \"*\"\ncommand = '''"
                      + kimiCommand + "'''\ntimeout = " + std::to_string(event.timeout.value_or(45)) + "\n\n";
    const std::string ourNotify = "\"/home/u/.corvelle/bin/corvelle-hook\"";
    const std::string features = "\n[features]\nhooks = true\n";

    const std::string userEntry = "[[hooks]]\nevent = \"Stop\"\nmatcher = \"*\"\ncommand = \"say hi\"\n\n";
    const std::string ourBlockWithUserLine = marker
                                             + "\n[[hooks]]\nevent = \"Stop\"\nnote = \"mine\"\nmatcher = \"*\"\n"
                                             + "command = '''" + kimiCommand + "'''\ntimeout = 45\n\n";
    const std::string kimiLookalikes = "[tools]\nbanner = \"\"\"\n" + marker
                                       + "\n[[hooks]]\nevent = \"Stop\"\n\nend\"\"\"\n" + "notes = '''\n" + marker
                                       + "\ntimeout = 1\n\n'''\n\n";
    const std::string kimiRoundTrip =
        "# mine\ndefault_model = \"k2\" # comment\nprompt = \"\"\"\none\n\n[[hooks]]\n\"\"\"\n\n"
        "[[hooks]]\nevent = \"Stop\"\ncommand = 'say \"done\"'\n\n"
        "[models.k2]\nlist = [\n  1, # one\n  2,\n]\n\n";
    const std::string codexLookalikes = "instructions = \"\"\"\nnotify = [" + ourNotify
                                        + "]\n[features]\nhooks = false\n\"\"\"\n"
                                          "notes = '''\n[features]\nnotify = \"corvelle-hook\"\n'''\n";
    const std::string userNotify = "notify = [\"notify-send\", \"Codex\"] # replaces corvelle-hook\n";
    const std::string codexRoundTrip = "# mine\nmodel = \"o3\"\nprompt = '''\nhooks = false\n'''\n\n"
                                       "[features]\nweb = true\nhooks = true\n\n"
                                       "[profiles.fast]\nnotify = [\n  \"say\",\n]\n";

    struct Case
    {
        const char* name;
        const char* agent;
        std::string before;
        /// The file after connecting, then after disconnecting again; absent: the plan is refused.
        std::optional<std::string> connected;
        std::optional<std::string> disconnected;
    };
    const Case cases[] = {
        {"kimi: a line the user added inside a managed block goes with the block",
         "kimi",
         userEntry + ourBlockWithUserLine + "[models]\nx = 1\n",
         userEntry + "[models]\nx = 1\n\n" + kimiBlocks,
         userEntry + "[models]\nx = 1\n\n"},
        {"kimi: a marker and keys inside multi-line strings are text",
         "kimi",
         kimiLookalikes,
         kimiLookalikes + kimiBlocks,
         kimiLookalikes},
        {"kimi: a marker above the user's own entry does not make it ours",
         "kimi",
         "model = \"k2\"\n\n" + marker + "\n[[hooks]]\nevent = \"Stop\"\ncommand = \"say hi\"\n",
         std::nullopt,
         std::nullopt},
        {"kimi: hooks that are not a list of tables", "kimi", "hooks = \"none\"\n", std::nullopt, "hooks = \"none\"\n"},
        {"kimi: round trip", "kimi", kimiRoundTrip, kimiRoundTrip + kimiBlocks, kimiRoundTrip},
        {"codex: a notify array of ours over two lines goes whole",
         "codex",
         "notify = [" + ourNotify + ",\n          \"--notify\"]\nmodel = \"o3\"\n",
         "model = \"o3\"\n" + features,
         "model = \"o3\"\n" + features},
        {"codex: notify and features inside multi-line strings are text",
         "codex",
         codexLookalikes,
         codexLookalikes + features,
         codexLookalikes + features},
        {"codex: the user's notify stays though its comment names the hook",
         "codex",
         userNotify,
         userNotify + features,
         userNotify + features},
        {"codex: a hooks table under features",
         "codex",
         "[features.hooks]\nx = 1\n",
         std::nullopt,
         "[features.hooks]\nx = 1\n"},
        {"codex: round trip", "codex", codexRoundTrip, codexRoundTrip, codexRoundTrip},
        // Beyond ASCII where TOML wants white space: the parser must never see it.
        {"codex: a letter beyond ASCII where a value begins",
         "codex",
         "model = \xC3\xA9\n",
         std::nullopt,
         std::nullopt},
        {"kimi: U+FE0F after a value", "kimi", "default_model = \"k2\"\xEF\xB8\x8F\n", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_home / ".codex");
        fs::remove_all(m_home / ".kimi");
        const AgentHookInstaller installer(agent(c.agent));
        const fs::path toml = installer.configDirectory() / "config.toml";
        writeBytes(toml, c.before, 0600);
        const std::string refused = toml.string() + " is not a valid configuration. It has been left unchanged.";

        for (bool connecting : {true, false}) {
            SCOPED_TRACE(connecting ? "connecting" : "disconnecting");
            const auto& expected = connecting ? c.connected : c.disconnected;
            const auto unchanged = readFile(toml);
            auto plan = installer.connectionPlan(connecting, m_hookSource);
            if (!expected) {
                EXPECT_FALSE(plan) << "refused";
                if (!plan) {
                    EXPECT_EQ(plan.error().message, refused);
                }
                EXPECT_EQ(readFile(toml), unchanged);
                EXPECT_FALSE(fs::exists(m_home / ".codex/hooks.json"));
                continue;
            }
            EXPECT_TRUE(plan) << plan.error().message;
            if (!plan || !plan.value().apply())
                break;
            EXPECT_EQ(readFile(toml), expected);
            EXPECT_TRUE(python("import tomllib,sys; tomllib.load(open(sys.argv[1],\"rb\"))", {toml.string()}));
            EXPECT_EQ(installer.isConnected(), connecting);
        }
    }
}

/// The lines a review shows as removed.
std::vector<std::string> removedLines(const std::string& review)
{
    std::vector<std::string> lines;
    const std::string sign = "\n\u2212 ";
    for (auto at = review.find(sign); at != std::string::npos; at = review.find(sign, at + 1)) {
        const auto start = at + sign.size();
        lines.push_back(review.substr(start, review.find('\n', start) - start));
    }
    return lines;
}

TEST_F(AgentHookInstallerTest, CommentedSettingsOfGeminiAndQwenKeepEveryComment)
{
    struct Case
    {
        const char* agent;
        std::string settings;
        std::vector<std::string> comments;
        /// The lines the connecting review shows as removed: only what really changes.
        std::vector<std::string> removedOnConnect;
        /// The text around the user's own "hooks" value, which disconnecting leaves byte for
        /// byte (the whole file when there was none).
        std::string prefix;
        std::string suffix;
    };
    const std::string userStop =
        R"(    "Stop": [{ "matcher": "*", "hooks": [{ "type": "command", "command": "say done" }] }])";
    const std::string qwenHead = "{\n  // Model settings\n  \"model\": { \"name\": \"qwen3-coder\" }, /* by hand */\n"
                                 "  \"hooks\": ";
    const std::string qwenTail = ", // my notification\n  /* the end */\n  \"ui\": { \"theme\": \"dark\" }\n}\n";
    const std::string gemini =
        "// Gemini CLI settings\n{\n  \"general\": {\n    \"vimMode\": true // I like vim\n  },\n"
        "  /* trusted tools, see \"hooks\": { } */\n  \"tools\": { \"allowed\": [\"ls\"] }\n}";
    // Comments and entries of the user's own inside "hooks": between events, inside an event's
    // list that gains our entry, and inside an entry.
    const std::string userStopCommented =
        R"(    "Stop": [ /* say it */ { "matcher": "*", "hooks": [{ "type": "command", )"
        R"("command": "say done" /* loud */ }] } ] // done)";
    const std::string hooksCommented = "{\n    // my hooks\n" + userStopCommented + "\n    /* more later */\n  }";
    const Case cases[] = {
        {"qwen",
         qwenHead + hooksCommented + qwenTail,
         {"// Model settings",
          "/* by hand */",
          "// my hooks",
          "/* say it */",
          "/* loud */",
          "// done",
          "/* more later */",
          "// my notification",
          "/* the end */"},
         {userStopCommented},
         qwenHead + hooksCommented + qwenTail,
         ""},
        {"gemini",
         gemini,
         {"// Gemini CLI settings", "// I like vim", "/* trusted tools, see \"hooks\": { } */"},
         {R"(  "tools": { "allowed": ["ls"] })"},
         gemini,
         ""},
        {"qwen",
         qwenHead + "{\n" + userStop + "\n  }" + qwenTail,
         {"// Model settings", "/* by hand */", "// my notification", "/* the end */"},
         {userStop},
         qwenHead,
         qwenTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        const AgentHookInstaller installer(agent(c.agent));
        writeBytes(installer.configFile(), c.settings, 0600);
        EXPECT_EQ(installer.health(), HookConnectionHealth::notConnected());

        auto plan = installer.connectionPlan(true, m_hookSource);
        ASSERT_TRUE(plan) << plan.error().message;
        const std::string review = plan.value().reviewText();
        EXPECT_EQ(removedLines(review), c.removedOnConnect) << review;
        EXPECT_NE(review.find("\n+     \"SessionStart\""), std::string::npos) << review;
        ASSERT_TRUE(plan.value().apply());

        const std::string connected = readFile(installer.configFile()).value_or("");
        for (const auto& comment : c.comments)
            EXPECT_NE(connected.find(comment), std::string::npos) << comment << "\n" << connected;
        // The file means what the editor meant, whatever its layout.
        EXPECT_EQ(CommentedJsonText::parse(connected),
                  JsonHooksEditor::installed(*CommentedJsonText::parse(c.settings),
                                             installer.spec().events,
                                             AgentHookInstaller::managedCommand(c.agent)));
        EXPECT_TRUE(installer.isConnected()) << installer.health().summary();
        auto again = installer.connectionPlan(true, m_hookSource);
        ASSERT_TRUE(again);
        EXPECT_TRUE(again.value().changes().empty()) << again.value().reviewText();

        ASSERT_TRUE(installer.disconnect());
        const std::string disconnected = readFile(installer.configFile()).value_or("");
        EXPECT_TRUE(disconnected.starts_with(c.prefix)) << disconnected;
        EXPECT_TRUE(disconnected.ends_with(c.suffix)) << disconnected;
        EXPECT_EQ(CommentedJsonText::parse(disconnected), CommentedJsonText::parse(c.settings)) << disconnected;
        EXPECT_EQ(installer.health(), HookConnectionHealth::notConnected());
    }

    // Our hooks in a layout of the user's own are left as they are.
    const AgentHookInstaller qwenInstaller(agent("qwen"));
    const Json hooks = JsonHooksEditor::installed(
        Json::object(), qwenInstaller.spec().events, AgentHookInstaller::managedCommand("qwen"))["hooks"];
    writeBytes(qwenInstaller.configFile(), qwenHead + dumpJson(hooks) + qwenTail);
    auto unchanged = qwenInstaller.connectionPlan(true, m_hookSource);
    ASSERT_TRUE(unchanged);
    EXPECT_TRUE(unchanged.value().changes().empty()) << unchanged.value().reviewText();
    EXPECT_TRUE(qwenInstaller.isConnected());

    // An edit whose text would not mean what was intended is refused: with two "hooks" members
    // the reader takes the last, and removing ours would bring the user's first one back.
    const AgentHookInstaller qwen(agent("qwen"));
    writeBytes(qwen.configFile(), "{\"hooks\": 1, // old\n \"hooks\": {}}");
    ASSERT_TRUE(qwen.connect(m_hookSource));
    const auto twice = readFile(qwen.configFile());
    auto removal = qwen.connectionPlan(false);
    ASSERT_FALSE(removal);
    EXPECT_EQ(removal.error().message,
              qwen.configFile().string() + " is not a valid configuration. It has been left unchanged.");
    EXPECT_EQ(readFile(qwen.configFile()), twice);
}

TEST_F(AgentHookInstallerTest, WrittenConfigurationsMatchTheGoldenLayout)
{
    ASSERT_TRUE(AgentHookInstaller(agent("codex")).connect(m_hookSource));
    ASSERT_TRUE(AgentHookInstaller(agent("cursor")).connect(m_hookSource));
    const std::string codex = AgentHookInstaller::managedCommand("codex");
    const std::string cursor = AgentHookInstaller::managedCommand("cursor");
    auto quoted = [](const std::string& command) { return Json(command).dump(); };

    const std::string codexGolden = "{\n"
                                    "  \"hooks\" : {\n"
                                    "    \"PermissionRequest\" : [\n"
                                    "      {\n"
                                    "        \"hooks\" : [\n"
                                    "          {\n"
                                    "            \"command\" : "
                                    + quoted(codex)
                                    + ",\n"
                                      "            \"timeout\" : 3600,\n"
                                      "            \"type\" : \"command\"\n"
                                      "          }\n"
                                      "        ],\n"
                                      "        \"matcher\" : \"*\"\n"
                                      "      }\n"
                                      "    ],\n"
                                      "    \"SessionStart\" : [\n"
                                      "      {\n"
                                      "        \"hooks\" : [\n"
                                      "          {\n"
                                      "            \"command\" : "
                                    + quoted(codex)
                                    + ",\n"
                                      "            \"type\" : \"command\"\n"
                                      "          }\n"
                                      "        ],\n"
                                      "        \"matcher\" : \"startup|resume\"\n"
                                      "      }\n"
                                      "    ],\n"
                                      "    \"Stop\" : [\n"
                                      "      {\n"
                                      "        \"hooks\" : [\n"
                                      "          {\n"
                                      "            \"command\" : "
                                    + quoted(codex)
                                    + ",\n"
                                      "            \"type\" : \"command\"\n"
                                      "          }\n"
                                      "        ],\n"
                                      "        \"matcher\" : \"*\"\n"
                                      "      }\n"
                                      "    ],\n"
                                      "    \"UserPromptSubmit\" : [\n"
                                      "      {\n"
                                      "        \"hooks\" : [\n"
                                      "          {\n"
                                      "            \"command\" : "
                                    + quoted(codex)
                                    + ",\n"
                                      "            \"type\" : \"command\"\n"
                                      "          }\n"
                                      "        ],\n"
                                      "        \"matcher\" : \"*\"\n"
                                      "      }\n"
                                      "    ]\n"
                                      "  }\n"
                                      "}";
    EXPECT_EQ(readFile(m_home / ".codex/hooks.json"), codexGolden);

    std::string cursorGolden = "{\n  \"hooks\" : {\n";
    const char* names[] = {"afterFileEdit", "beforeShellExecution", "beforeSubmitPrompt", "stop"};
    for (std::size_t i = 0; i < 4; ++i)
        cursorGolden += std::string("    \"") + names[i] + "\" : [\n      {\n        \"command\" : " + quoted(cursor)
                        + "\n      }\n    ]" + (i < 3 ? "," : "") + "\n";
    cursorGolden += "  },\n  \"version\" : 1\n}";
    EXPECT_EQ(readFile(m_home / ".cursor/hooks.json"), cursorGolden);
}

TEST_F(AgentHookInstallerTest, InvalidConfigurationsAreReportedAndLeftAlone)
{
    struct Case
    {
        const char* id;
        const char* file;
        std::string content;
    };
    const Case cases[] = {
        {"claude", ".claude/settings.json", ""},
        {"claude", ".claude/settings.json", "[1, 2]"},
        {"claude", ".claude/settings.json", "{\"hooks\": \"text\"}"},
        {"claude", ".claude/settings.json", "{\"hooks\": {\"Stop\": [1]}}"},
        {"claude", ".claude/settings.json", "{\"hooks\": {\"Stop\": [{\"hooks\": \"x\"}]}}"},
        {"claude", ".claude/settings.json", "{\"a\": 1} trailing"},
        {"claude", ".claude/settings.json", "{\n  // mine\n  \"a\": 1\n}"},
        {"droid", ".factory/settings.json", "{\"a\": 1 /* mine */}"},
        {"qwen", ".qwen/settings.json", "{\"a\": 1,}"},
        {"gemini", ".gemini/settings.json", "{\"a\": 1} /* open"},
        {"gemini", ".gemini/settings.json", "{\"hooks\": [] // a list\n}"},
        {"opencode", ".config/opencode/opencode.json", "{\"plugin\": [\"a\", 2]}"},
        {"kimi", ".kimi/config.toml", "a = \"\xff\""},
        {"codex", ".codex/config.toml", "x = \"\xc3\""},
        {"codex", ".codex/config.toml", "[ features ]\nhooks = false\n"},
        {"kimi", ".kimi/config.toml", "[models]\nx = 1\nx = 2\n"},
        {"codex", ".codex/config.toml", "model = \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + ": " + c.content);
        const fs::path path = m_home / c.file;
        writeBytes(path, c.content);
        const AgentHookInstaller installer(agent(c.id));
        const std::string text = path.string() + " is not a valid configuration. It has been left unchanged.";
        for (bool connecting : {true, false}) {
            auto plan = installer.connectionPlan(connecting, m_hookSource);
            const bool tomlOnlyOnConnect = std::string(c.content).starts_with("[ features ]");
            if (!connecting && tomlOnlyOnConnect) {
                EXPECT_TRUE(plan);
                continue;
            }
            ASSERT_FALSE(plan);
            EXPECT_EQ(plan.error().message, text);
        }
        if (std::string(c.file).ends_with("config.toml") && std::string(c.id) == "codex") {
            // Health looks at config.toml only once something is installed.
            EXPECT_EQ(installer.health().state, State::notConnected);
        } else {
            const auto health = installer.health();
            EXPECT_EQ(health.state, State::needsRepair);
            EXPECT_EQ(health.issues, std::vector<std::string>{text});
        }
        EXPECT_EQ(readFile(path), c.content);
        fs::remove(path);
    }
    EXPECT_FALSE(fs::exists(CVPaths::bin() / "corvelle-hook"));
}

TEST_F(AgentHookInstallerTest, HealthNamesEachProblem)
{
    const auto codex = agent("codex");
    const AgentHookInstaller installer(codex);
    // Only the user's own hooks: not connected, nothing to repair.
    writeBytes(m_home / ".codex/hooks.json", R"({"hooks":{"Stop":[{"hooks":[{"type":"command","command":"say"}]}]}})");
    EXPECT_EQ(installer.health(), HookConnectionHealth::notConnected());

    ASSERT_TRUE(installer.connect(m_hookSource));
    ASSERT_TRUE(installer.isConnected());

    // The program loses its executable bit.
    ::chmod((CVPaths::bin() / "corvelle-hook").c_str(), 0644);
    auto health = installer.health();
    EXPECT_EQ(health.state, State::needsRepair);
    EXPECT_EQ(health.issues, std::vector<std::string>{"The installed hook helper is missing or is not executable."});
    // Reconnecting with the same program is one change that restores the mode.
    auto plan = installer.connectionPlan(true, m_hookSource);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan.value().changes().size(), 1u);
    ASSERT_TRUE(plan.value().apply());
    EXPECT_EQ(modeOf(CVPaths::bin() / "corvelle-hook"), 0755u);

    // An outdated entry, and the feature switched off by hand.
    Json hooks = *ConfigJSON::read(m_home / ".codex/hooks.json");
    hooks["hooks"]["PermissionRequest"][0]["hooks"][0]["timeout"] = 60;
    hooks["hooks"]["Stop"][1]["matcher"] = "Bash";
    ASSERT_TRUE(ConfigJSON::write(hooks, m_home / ".codex/hooks.json"));
    writeBytes(m_home / ".codex/config.toml", "[features]\nhooks = false\n");
    health = installer.health();
    EXPECT_EQ(health.state, State::needsRepair);
    EXPECT_EQ(health.issues,
              (std::vector<std::string>{"Codex hooks feature is not enabled in config.toml.",
                                        "Missing or outdated entries: PermissionRequest, Stop."}));
    EXPECT_EQ(health.installedEvents,
              (std::vector<std::string>{"PermissionRequest", "SessionStart", "Stop", "UserPromptSubmit"}));

    // A configuration that cannot be read at all.
    fs::remove(m_home / ".codex/hooks.json");
    fs::create_directories(m_home / ".codex/hooks.json");
    health = installer.health();
    EXPECT_EQ(health.state, State::needsRepair);
    ASSERT_EQ(health.issues.size(), 1u);
    EXPECT_FALSE(installer.connectionPlan(true));
}

TEST_F(AgentHookInstallerTest, OpenCodePluginIsCopiedRegisteredAndRemoved)
{
    const AgentHookInstaller installer(agent("opencode"));
    const fs::path plugin = m_home / ".config/opencode/plugins/corvelle.js";

    AgentHookInstaller::setPluginSourceDir(std::nullopt);
    auto missing = installer.connectionPlan(true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "The bundled helper is missing: " + (CVPaths::bin() / "corvelle-opencode.js").string()
                  + ". Rebuild or reinstall Corvelle.");

    AgentHookInstaller::setPluginSourceDir(m_resources);
    ASSERT_TRUE(installer.connect(m_hookSource));
    EXPECT_EQ(readFile(plugin), readFile(m_resources / "corvelle-opencode.js"));
    EXPECT_EQ((*ConfigJSON::read(installer.configFile()))["plugin"], Json::array({plugin.string()}));
    EXPECT_TRUE(installer.isConnected());

    // The registered file gone: still installed, no longer current.
    fs::remove(plugin);
    EXPECT_EQ(installer.health().issues, std::vector<std::string>{"Missing or outdated entries: plugin."});
    ASSERT_TRUE(installer.connect(m_hookSource));

    auto removal = installer.connectionPlan(false);
    ASSERT_TRUE(removal);
    ASSERT_EQ(removal.value().changes().size(), 2u);
    EXPECT_EQ(removal.value().changes()[1].after, std::nullopt);
    const std::string review = removal.value().reviewText();
    EXPECT_EQ(review.find("Remove helper"), std::string::npos);
    EXPECT_NE(review.find(plugin.string() + "\n\u2212 export const CorvellePlugin"), std::string::npos) << review;
    ASSERT_TRUE(removal.value().apply());
    EXPECT_FALSE(fs::exists(plugin));
    EXPECT_EQ(readFile(installer.configFile()), "{\n\n}");
}

TEST_F(AgentHookInstallerTest, OpenCodeIsConnectedWhereXdgConfigHomeSays)
{
    const fs::path config = m_home / "xdg";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(config / "opencode");
    // A folder OpenCode does not read while XDG_CONFIG_HOME points elsewhere.
    fs::create_directories(m_home / ".config/opencode");
    const fs::path plugin = config / "opencode/plugins/corvelle.js";

    ASSERT_EQ(Agents::detected().size(), 1u);
    EXPECT_EQ(Agents::detected()[0].id, "opencode");
    const AgentHookInstaller installer(agent("opencode"));
    EXPECT_FALSE(AgentConnections::anyConnected());
    EXPECT_EQ(installer.configFile(), config / "opencode/opencode.json");
    ASSERT_TRUE(installer.connect(m_hookSource));
    EXPECT_EQ((*ConfigJSON::read(config / "opencode/opencode.json"))["plugin"], Json::array({plugin.string()}));
    EXPECT_TRUE(fs::exists(plugin));
    EXPECT_EQ(installer.health().state, State::configured);
    EXPECT_TRUE(AgentConnections::anyConnected());
    EXPECT_TRUE(fs::is_empty(m_home / ".config/opencode"));

    ASSERT_TRUE(installer.disconnect());
    EXPECT_FALSE(fs::exists(plugin));
    EXPECT_EQ(installer.health(), HookConnectionHealth::notConnected());
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AgentHookInstallerTest, PlansStayInsideTheGivenFolder)
{
    const fs::path elsewhere = m_home / "elsewhere";
    const fs::path program = elsewhere / "bin" / "corvelle-hook";
    const AgentHookInstaller installer(agent("claude"), elsewhere / "claude", program);
    auto plan = installer.connectionPlan(true, m_hookSource);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan.value().changes().size(), 2u);
    EXPECT_EQ(plan.value().changes()[0].url, program);
    EXPECT_EQ(plan.value().changes()[1].url, elsewhere / "claude" / "settings.json");
    EXPECT_NE(plan.value().changes()[1].after->find(Json(kClaudeCommand).dump()), std::string::npos);
    ASSERT_TRUE(plan.value().apply());
    EXPECT_TRUE(installer.isConnected());
    EXPECT_FALSE(fs::exists(m_home / ".claude"));
    EXPECT_FALSE(fs::exists(CVPaths::home()));

    auto missing = installer.connectionPlan(true, m_home / "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              "The bundled helper is missing: " + (m_home / "nope").string() + ". Rebuild or reinstall Corvelle.");
}

TEST_F(AgentHookInstallerTest, HookProgramIsReplacedOnlyWhenItDiffers)
{
    const fs::path installed = CVPaths::bin() / "corvelle-hook";
    // Missing application copy: nothing happens.
    AgentHookInstaller::refreshHookBinary(m_home / "missing");
    EXPECT_FALSE(fs::exists(installed));

    AgentHookInstaller::refreshHookBinary(m_hookSource);
    EXPECT_EQ(readFile(installed), readFile(m_hookSource));
    EXPECT_EQ(modeOf(installed), 0755u);
    EXPECT_EQ(modeOf(CVPaths::bin()), 0700u);
    EXPECT_EQ(modeOf(CVPaths::home()), 0700u);

    const ino_t first = inodeOf(installed);
    AgentHookInstaller::refreshHookBinary(m_hookSource);
    EXPECT_EQ(inodeOf(installed), first) << "identical bytes are not copied again";

    writeBytes(m_hookSource, "#!/bin/sh\nexit 1\n", 0755);
    AgentHookInstaller::refreshHookBinary(m_hookSource);
    EXPECT_EQ(readFile(installed), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(modeOf(installed), 0755u);

    // An explicit destination, over a read-only old copy, leaves no temporary file behind.
    const fs::path destination = m_home / "other" / "hook";
    writeBytes(destination, "old", 0444);
    ASSERT_TRUE(AgentHookInstaller::installHookBinary(m_hookSource, destination));
    EXPECT_EQ(readFile(destination), "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(modeOf(destination), 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_home / "other"), fs::directory_iterator()), 1);

    EXPECT_FALSE(AgentHookInstaller::installHookBinary(m_home / "missing", destination));
    EXPECT_EQ(readFile(destination), "#!/bin/sh\nexit 1\n");
}

TEST_F(AgentHookInstallerTest, NothingIsConnectedOnAFreshMachine)
{
    EXPECT_FALSE(AgentConnections::anyConnected());
    fs::create_directories(m_home / ".claude");
    writeBytes(m_home / ".claude/settings.json", "{}");
    EXPECT_FALSE(AgentConnections::anyConnected());
    ASSERT_TRUE(AgentHookInstaller(agent("droid")).connect(m_hookSource));
    EXPECT_TRUE(AgentConnections::anyConnected());
}

} // namespace
} // namespace corvelle

namespace corvelle
{

// A kill while the installer writes leaves a hidden temporary beside the agent's file; the next
// start removes it, wherever the installer writes, and nothing else.
TEST_F(AgentHookInstallerTest, LeftoverTemporariesBesideTheAgentsFilesAreRemovedAndNothingElse)
{
    // Gemini's settings are a link into the user's dotfiles: the writer replaced the file there.
    writeBytes(m_home / "dotfiles" / "gemini.json", "{}");
    fs::create_directories(m_home / ".gemini");
    fs::create_symlink(m_home / "dotfiles" / "gemini.json", m_home / ".gemini" / "settings.json");
    struct Case
    {
        const char* name;
        fs::path file;
        bool removed;
    };
    const Case cases[] = {
        {"Claude Code's settings", m_home / ".claude" / ".settings.json.tmp-Ab3xZ9", true},
        {"Codex's configuration", m_home / ".codex" / ".config.toml.tmp-Cd4yW8", true},
        {"Codex's hooks", m_home / ".codex" / ".hooks.json.tmp-Ef5vU7", true},
        {"the OpenCode plug-in", m_home / ".config" / "opencode" / "plugins" / ".corvelle.js.tmp-Gh6tS6", true},
        {"beside a linked settings file", m_home / "dotfiles" / ".gemini.json.tmp-Ij7rQ5", true},
        {"the user's own file", m_home / ".claude" / "settings.json", false},
        {"not the writer's name", m_home / ".claude" / ".settings.json.tmp-short", false},
        {"a folder the installer does not write", m_home / ".claude" / "projects" / ".x.jsonl.tmp-Kl8pO4", false},
        {"the home folder", m_home / ".profile.tmp-Mn9nM3", false},
    };
    for (const Case& c : cases)
        writeBytes(c.file, "half a write", 0600);
    // A write in progress holds its temporary locked.
    const fs::path inProgress = m_home / ".claude" / ".settings.json.tmp-Held01";
    writeBytes(inProgress, "being written", 0600);
    const int held = ::open(inProgress.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(AgentHookInstaller::removeLeftoverTemporaries(), 5u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(fs::exists(c.file), c.removed);
    }
    EXPECT_TRUE(fs::exists(inProgress));
    EXPECT_TRUE(fs::is_symlink(m_home / ".gemini" / "settings.json"));
    ::close(held);
    EXPECT_EQ(AgentHookInstaller::removeLeftoverTemporaries(), 1u);
}

} // namespace corvelle
