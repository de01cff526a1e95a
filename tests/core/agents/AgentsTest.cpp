/*
 * Checks the agent table that Agents exposes: its fixed order and per-agent fields, exact lookup
 * by id, configuration paths rebuilt from the current home (and, for OpenCode, from an absolute
 * XDG_CONFIG_HOME), and detection by whether each agent's folder path exists. Tests that touch
 * paths run inside a TemporaryHome, so every location resolves against a throwaway home folder.
 * The helpers ids and describe flatten AgentSpec lists into strings, so a whole table or detection
 * result is compared in one assertion.
 */
#include "core/agents/Agents.h"

#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

using TemporaryHome = corvelle::testing::ScopedTempHome;

// Keeps the input order, so a comparison checks both which agents were returned and in what order.
std::vector<std::string> ids(const std::vector<AgentSpec>& agents)
{
    std::vector<std::string> result;
    for (const auto& agent : agents)
        result.push_back(agent.id);
    return result;
}

// "Name" or "Name=timeout", then "/matcher" when it is not "*".
std::string describe(const std::vector<AgentSpec::HookEvent>& events)
{
    std::string out;
    for (const auto& event : events) {
        // Events are joined by commas with none trailing; an empty list gives the empty string,
        // which is how cursor and opencode appear in the table below.
        if (!out.empty())
            out += ',';
        out += event.name;
        // Only a set timeout is printed, so in kListA PermissionRequest shows "=86400" and the
        // others show nothing.
        if (event.timeout)
            out += '=' + std::to_string(*event.timeout);
        // "*" is left out as the common case; codex's SessionStart has a matcher, so it prints as
        // "SessionStart/startup|resume".
        if (event.matcher != "*")
            out += '/' + event.matcher;
    }
    return out;
}

// Event list shared by claude, qwen, droid and kimi; only PermissionRequest carries a timeout and
// no event has a matcher other than "*".
const char* const kListA = "PermissionRequest=86400,Notification,Stop,SessionStart,UserPromptSubmit,PreToolUse,"
                           "PostToolUse,SessionEnd,SubagentStart,SubagentStop,PostToolUseFailure,StopFailure,"
                           "PreCompact";

} // namespace

TEST(Agents, TableHoldsEverySupportedAgentInOrder)
{
    using M = AgentSpec::Mechanism;
    // One expected agent; rows must appear in the same order that Agents::all() returns them.
    struct Row
    {
        const char* id;
        const char* name;
        const char* configDir;
        const char* configFile;
        M mechanism;
        std::string events;
    };
    const Row rows[] = {
        {"claude", "Claude Code", ".claude", "settings.json", M::jsonHooks, kListA},
        {"qwen", "Qwen Code", ".qwen", "settings.json", M::jsonHooks, kListA},
        {"droid", "Droid", ".factory", "settings.json", M::jsonHooks, kListA},
        {"gemini",
         "Gemini CLI",
         ".gemini",
         "settings.json",
         M::jsonHooks,
         "SessionStart,SessionEnd,BeforeAgent,AfterAgent,Notification"},
        {"cursor", "Cursor", ".cursor", "hooks.json", M::cursorHooks, ""},
        {"codex",
         "Codex",
         ".codex",
         "hooks.json",
         M::codexHooks,
         "SessionStart/startup|resume,UserPromptSubmit,PermissionRequest=3600,Stop"},
        {"kimi", "Kimi Code", ".kimi", "config.toml", M::kimiTOML, kListA},
        {"opencode", "OpenCode", ".config/opencode", "opencode.json", M::opencodePlugin, ""},
    };
    const auto& all = Agents::all();
    // Asserted rather than expected, so rows[i] below stays in range when the sizes differ.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].name, rows[i].name);
        EXPECT_EQ(all[i].configDir, rows[i].configDir);
        EXPECT_EQ(all[i].configFile, rows[i].configFile);
        EXPECT_EQ(all[i].mechanism, rows[i].mechanism);
        EXPECT_EQ(describe(all[i].events), rows[i].events);
    }
    // cursorEvents is a list separate from events: cursor fills it while having no HookEvents, and
    // other agents leave it empty.
    EXPECT_EQ(Agents::byID("cursor")->cursorEvents,
              (std::vector<std::string>{"beforeSubmitPrompt", "beforeShellExecution", "afterFileEdit", "stop"}));
    EXPECT_TRUE(Agents::byID("claude")->cursorEvents.empty());
    // The table is built once: the same object every time.
    EXPECT_EQ(&Agents::all(), &all);
}

// Lookup is case-sensitive, does not trim blanks and does not match prefixes; the empty id finds
// nothing.
TEST(Agents, ByIDMatchesTheWholeIdExactly)
{
    EXPECT_EQ(Agents::byID("claude")->name, "Claude Code");
    EXPECT_EQ(Agents::byID("opencode")->name, "OpenCode");
    for (const char* miss : {"Claude", "", "claud", "claude ", "CODEX"}) {
        SCOPED_TRACE(miss);
        EXPECT_FALSE(Agents::byID(miss).has_value());
    }
}

TEST(Agents, LocationsFollowTheCurrentHome)
{
    TemporaryHome home;
    const auto opencode = *Agents::byID("opencode");
    // configDir may hold a slash, as ".config/opencode" does, and joins the home as nested
    // folders.
    EXPECT_EQ(opencode.configDirURL(), home.path() / ".config" / "opencode");
    EXPECT_EQ(opencode.configFileURL(), home.path() / ".config" / "opencode" / "opencode.json");
    EXPECT_EQ(Agents::byID("claude")->configFileURL(), home.path() / ".claude" / "settings.json");
}

TEST(Agents, OpenCodesFolderFollowsXdgConfigHomeWhenItIsAbsolute)
{
    TemporaryHome home;
    const fs::path config = home.path() / "xdg";
    struct Case
    {
        const char* name;
        std::optional<std::string> xdg;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"unset", std::nullopt, home.path() / ".config" / "opencode"},
        {"absolute", config.string(), config / "opencode"},
        {"relative", "xdg", home.path() / ".config" / "opencode"},
        {"empty", "", home.path() / ".config" / "opencode"},
    };
    // Only the absolute XDG folder is created, so isDetected holds in the "absolute" case alone;
    // the default folder under the temporary home never exists.
    fs::create_directories(config / "opencode");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets or clears the variable before reading, so no value carries over from the
        // case before it.
        if (c.xdg)
            ::setenv("XDG_CONFIG_HOME", c.xdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // Looked up again in each case, so the paths reflect the environment just set rather than
        // an earlier state.
        const auto opencode = *Agents::byID("opencode");
        EXPECT_EQ(opencode.configDirURL(), c.folder);
        EXPECT_EQ(opencode.configFileURL(), c.folder / "opencode.json");
        // Detection looks where OpenCode reads, and only there.
        EXPECT_EQ(opencode.isDetected(), c.folder == config / "opencode");
        // Agents whose folder is not under ~/.config stay in the home folder.
        EXPECT_EQ(Agents::byID("claude")->configDirURL(), home.path() / ".claude");
    }
    ::unsetenv("XDG_CONFIG_HOME");
}

// detected() rechecks the file system on every call, so folders created partway through the test
// show up without any refresh.
TEST(Agents, DetectionLooksForTheConfigurationFolderOnEveryCall)
{
    TemporaryHome home;
    // A fresh home holds none of the folders, so nothing is detected while all eight agents stay
    // listed.
    EXPECT_TRUE(Agents::detected().empty());
    EXPECT_EQ(Agents::all().size(), 8u);

    // A folder without the configuration file counts; a plain file with the folder's name too.
    fs::create_directory(home.path() / ".codex");
    // Detection only asks whether the path exists: ".claude" is a regular file here and still
    // counts.
    std::ofstream(home.path() / ".claude") << "not a folder";
    // ".config" alone is not OpenCode's folder.
    fs::create_directory(home.path() / ".config");
    // Results follow the table's order (claude before codex), not the order the folders were
    // created.
    EXPECT_EQ(ids(Agents::detected()), (std::vector<std::string>{"claude", "codex"}));
    EXPECT_FALSE(Agents::byID("opencode")->isDetected());

    fs::create_directory(home.path() / ".config" / "opencode");
    fs::create_directory(home.path() / ".gemini");
    // Gemini and OpenCode join in their table positions, between and after the earlier two.
    EXPECT_EQ(ids(Agents::detected()), (std::vector<std::string>{"claude", "gemini", "codex", "opencode"}));
    EXPECT_TRUE(Agents::byID("opencode")->isDetected());
}
