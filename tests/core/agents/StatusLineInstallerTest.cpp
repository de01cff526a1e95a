/*
 * Tests StatusLineInstaller, which plans to replace Claude Code's statusLine with a wrapper shell
 * script. The script copies the rate limits from its input into a cache file and then runs the
 * user's previous command. The previous entry is saved as JSON beside the script, so removal can
 * put it back. Each test builds a plan with connectionPlan, applies it in a separate step, and
 * then inspects the settings file, the script and the saved file. The fixture sets HOME to a
 * temporary folder whose name contains a blank, then runs the installed command through /bin/sh
 * with JSON on standard input, just as Claude Code does. Later tests cover repeat installs,
 * repairs, restoring the previous entry, refusing invalid settings, custom paths and stacking on
 * another plan's edit.
 */
#include "core/agents/StatusLineInstaller.h"

#include "core/base/ConfigJSON.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"
#include "core/usage/UsageLoader.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

// The wrapper for a user without a previous status line, byte for byte.
const std::string kDefaultWrapper = R"SH(#!/bin/sh
# corvelle status line — tees Claude's rate limits to the usage cache,
# then delegates to the user's original status line (or prints a default).
ORIG=''
input=$(cat)
printf '%s' "$input" | /usr/bin/python3 -c '
import json, sys, os
try:
    d = json.load(sys.stdin)
except Exception:
    sys.exit(0)
rl = d.get("rate_limits")
if rl:
    path = os.path.expanduser("~/.corvelle/cache/rl-claude.json")
    open(path, "w").write(json.dumps(rl))
' 2>/dev/null
if [ -n "$ORIG" ]; then
    printf '%s' "$input" | /bin/sh -c "$ORIG"
else
    printf '%s' "$input" | /usr/bin/python3 -c '
import json, sys
try:
    d = json.load(sys.stdin)
except Exception:
    print("Claude"); sys.exit(0)
model = (d.get("model") or {}).get("display_name") or "Claude"
ctx = (d.get("context_window") or {}).get("used_percentage")
print(f"{model} · {int(ctx)}% ctx" if ctx is not None else model)
'
fi)SH";

// A previous command with a quote, a command substitution and a backtick, whose output and
// exit status depend on its input.
const std::string kUserCommand =
    R"CMD(read -r line; printf '%s|%s|%s|%s\n' "it's" "$(echo sub)" "`echo tick`" "${#line}"; exit 3)CMD";

// status stays -1 when the spawn failed or the child did not exit normally. Otherwise it holds the
// child's exit code.
struct RunResult
{
    std::string output;
    int status = -1;
};

// Parent folders are created first, so tests can write into folders the installer has not made
// yet. The default open mode truncates any existing content.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A missing file reads as "<missing>", so it never equals expected content, even empty content.
std::string readText(const fs::path& path)
{
    return readFile(path).value_or("<missing>");
}

// A temporary home folder with a blank in its name, so every path the installer writes would
// break an unquoted shell command.
class StatusLineInstallerTest : public ::testing::Test
{
protected:
    // The home is made inside the temporary root, so the root's cleanup removes everything the
    // installer wrote.
    void SetUp() override
    {
        m_home = m_root / "my home";
        fs::create_directories(m_home);
        // The ScopedEnv is held in an optional because the value of HOME is only known once m_home
        // is set here. The installer's default paths and the wrapper's ~ then both point into the
        // temporary home.
        m_homeVariable.emplace("HOME", m_home.string());
        ASSERT_TRUE(CVPaths::ensure().ok());
    }

    // These are the default locations the tests expect plans to touch. The saved file holds the
    // previous statusLine value as JSON, and the cache file is where the wrapper writes rate
    // limits.
    fs::path settingsPath() const
    {
        return m_home / ".claude" / "settings.json";
    }
    fs::path scriptPath() const
    {
        return m_home / ".corvelle" / "bin" / "statusline.sh";
    }
    fs::path savedPath() const
    {
        return m_home / ".corvelle" / "bin" / "statusline-original.json";
    }
    fs::path cachePath() const
    {
        return m_home / ".corvelle" / "cache" / "rl-claude.json";
    }

    void writeSettings(const Json& settings)
    {
        writeText(settingsPath(), ConfigJSON::serialize(settings));
    }
    // A settings file that cannot be read becomes a JSON string, so comparing it with an expected
    // object fails instead of throwing.
    Json settings() const
    {
        return ConfigJSON::read(settingsPath()).value_or(Json("<unreadable>"));
    }

    // A failed plan is recorded as a test failure, but an empty placeholder plan is returned so
    // the test can still report later checks.
    HookChangePlan plan(bool connecting)
    {
        auto result = StatusLineInstaller::connectionPlan(connecting);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().message);
        return result.ok() ? result.value() : HookChangePlan("failed", connecting, {}, {});
    }

    // ASSERT here only ends this helper. The calling test keeps running after a failed apply.
    void apply(const HookChangePlan& plan)
    {
        const auto applied = plan.apply();
        ASSERT_TRUE(applied.ok()) << applied.error().message;
    }

    // Runs a command line the way Claude Code runs its status line: through the shell, with
    // the status-line JSON on standard input.
    RunResult runShell(const std::string& command, const std::string& input)
    {
        // The child's standard input and output are redirected to files under the root. The output
        // is read back only after the child has exited.
        const fs::path inputFile = m_root / "input";
        const fs::path outputFile = m_root / "output";
        writeText(inputFile, input);
        // posix_spawn needs mutable char* arguments, so the strings are copied into locals and
        // passed through data(). argv[0] is "sh" and the command follows -c.
        std::string shell = "/bin/sh";
        std::string name = "sh";
        std::string option = "-c";
        std::string line = command;
        char* arguments[] = {name.data(), option.data(), line.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        // environ passes the overridden HOME to the child, so the wrapper's Python writes its
        // cache under the temporary home.
        const int spawned = ::posix_spawn(&pid, shell.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << std::strerror(spawned);
        int status = 0;
        // waitpid runs only after a successful spawn. status is left at 0 otherwise, but the
        // result below still reports -1.
        if (spawned == 0)
            ::waitpid(pid, &status, 0);
        return {readText(outputFile), spawned == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }

    RunResult runStatusLine(const std::string& input)
    {
        // The command is read back from the settings file, so the run includes the exact quoting
        // the installer wrote.
        return runShell(settings()["statusLine"]["command"].get<std::string>(), input);
    }

    // Members are destroyed in reverse order, so HOME is restored before the temporary root is
    // removed.
    corvelle::testing::ScopedTempDir m_root{"status-line"};
    fs::path m_home;
    std::optional<corvelle::testing::ScopedEnv> m_homeVariable;
};

TEST_F(StatusLineInstallerTest, InstallsOverNoStatusLineAndRunsTheDefaultLine)
{
    writeSettings({{"model", "opus"}});
    const HookChangePlan install = plan(true);
    EXPECT_EQ(install.agentName(), "Claude usage bridge");
    EXPECT_EQ(install.events(), std::vector<std::string>{"statusLine"});
    // A fresh install has three changes in a fixed order: the saved previous setting, the
    // executable script, and then the settings entry.
    ASSERT_EQ(install.changes().size(), 3u);
    EXPECT_EQ(install.changes()[0].url, savedPath());
    EXPECT_EQ(install.changes()[1].url, scriptPath());
    EXPECT_TRUE(install.changes()[1].executable);
    EXPECT_EQ(install.changes()[2].url, settingsPath());
    apply(install);

    // When there was no previous statusLine, the saved file holds the JSON literal null.
    EXPECT_EQ(readText(savedPath()), "null");
    EXPECT_EQ(readText(scriptPath()), kDefaultWrapper);
    EXPECT_TRUE(HookChangePlan::isExecutableFile(scriptPath()));
    const std::string quotedScript = "'" + scriptPath().string() + "'";
    // The script path is single-quoted in the command because the home folder's name contains a
    // blank. The other keys, such as model, are kept.
    EXPECT_EQ(settings(), (Json{{"model", "opus"}, {"statusLine", {{"type", "command"}, {"command", quotedScript}}}}));
    EXPECT_TRUE(StatusLineInstaller::isInstalled());
    EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), std::nullopt);

    const std::string limits = R"({"five_hour": {"used_percentage": 12.5, "resets_at": 1767225600}, )"
                               R"("seven_day": {"used_percentage": 40}})";
    RunResult run = runStatusLine(R"({"model":{"display_name":"Opus 4"},"context_window":{"used_percentage":42.7},)"
                                  R"("rate_limits":)"
                                  + limits + "}");
    // The wrapper's Python truncates with int(), so 42.7 is shown as 42.
    EXPECT_EQ(run.output, "Opus 4 · 42% ctx\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readText(cachePath()), limits);
    // The loader reads the cache the wrapper just wrote. five_hour becomes "5h" with its resets_at
    // value as a double, and seven_day becomes "7d" with no reset time.
    EXPECT_EQ(UsageLoader::loadClaude(),
              (ProviderUsage{"Claude", {{"5h", 12.5, 1767225600.0}, {"7d", 40, std::nullopt}}}));

    struct Case
    {
        const char* name;
        std::string input;
        std::string expectedOutput;
    };
    // The wrapper writes only when rate_limits is present and truthy in Python, so none of these
    // inputs touch the cache. A null or an empty object counts as false. Input that is not JSON
    // falls back to printing "Claude".
    const Case untouched[] = {
        {"not JSON", "status please", "Claude\n"},
        {"no rate limits", R"({"model":{"display_name":"Sonnet"}})", "Sonnet\n"},
        {"null rate limits", R"({"rate_limits":null,"context_window":{"used_percentage":5}})", "Claude · 5% ctx\n"},
        {"empty rate limits", R"({"rate_limits":{},"model":{}})", "Claude\n"},
    };
    for (const auto& c : untouched) {
        SCOPED_TRACE(c.name);
        run = runStatusLine(c.input);
        EXPECT_EQ(run.output, c.expectedOutput);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(readText(cachePath()), limits);
    }
}

TEST_F(StatusLineInstallerTest, WrapsThePreviousCommandUnchanged)
{
    const Json previous = {{"type", "command"}, {"command", kUserCommand}, {"padding", 2}};
    writeSettings({{"statusLine", previous}});
    apply(plan(true));

    // The whole previous entry is saved, including keys the installer never writes, such as
    // padding.
    EXPECT_EQ(readText(savedPath()), dumpJson(previous));
    EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), kUserCommand);
    // Inside ORIG, each single quote of the user's command is written as '\'' so the command
    // survives shell quoting unchanged.
    EXPECT_NE(readText(scriptPath()).find(R"(ORIG='read -r line; printf '\''%s|%s|%s|%s\n'\'' "it'\''s")"),
              std::string::npos);

    const std::string input = R"({"rate_limits":{"seven_day":{"utilization":9}}})";
    const RunResult direct = runShell(kUserCommand, input);
    // ${#line} counts the characters of the single line read. The input is ASCII with no newline,
    // so this equals input.size().
    EXPECT_EQ(direct.output, "it's|sub|tick|" + std::to_string(input.size()) + "\n");
    EXPECT_EQ(direct.status, 3);
    const RunResult wrapped = runStatusLine(input);
    EXPECT_EQ(wrapped.output, direct.output);
    // The exit code 3 comes through the wrapper because the piped sh -c is the last command the
    // script runs.
    EXPECT_EQ(wrapped.status, direct.status);
    // The cache is still written while a previous command is wrapped. The seven_day "utilization"
    // value is loaded as 9.
    EXPECT_EQ(UsageLoader::loadClaude(), (ProviderUsage{"Claude", {{"7d", 9, std::nullopt}}}));

    // Removing gives back the whole entry, keys we never wrote included.
    apply(plan(false));
    // Removal restores the previous entry exactly. It leaves the script and the saved file on
    // disk.
    EXPECT_EQ(settings(), (Json{{"statusLine", previous}}));
    EXPECT_FALSE(StatusLineInstaller::isInstalled());
    EXPECT_TRUE(fs::exists(scriptPath()));
    EXPECT_TRUE(fs::exists(savedPath()));
}

TEST_F(StatusLineInstallerTest, InstallingTwiceChangesNothing)
{
    writeSettings({{"statusLine", {{"type", "command"}, {"command", "echo mine"}}}});
    apply(plan(true));
    const std::string saved = readText(savedPath());

    const HookChangePlan again = plan(true);
    // Once everything matches, the plan is empty and its review says no changes are needed.
    EXPECT_TRUE(again.changes().empty());
    EXPECT_TRUE(again.reviewText().ends_with("No file changes are needed."));

    // A repair rebuilds a lost script from the saved setting and leaves that setting alone.
    fs::remove(scriptPath());
    // With only the script missing, the repair rewrites just the script. It rebuilds the script
    // from the saved setting, which is left as it was.
    const HookChangePlan repair = plan(true);
    ASSERT_EQ(repair.changes().size(), 1u);
    EXPECT_EQ(repair.changes()[0].url, scriptPath());
    apply(repair);
    EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), "echo mine");
    EXPECT_EQ(readText(savedPath()), saved);

    // Without the saved setting the command in the script is kept.
    fs::remove(savedPath());
    // The saved file is gone and the script has lost its execute bits. The plan is still one
    // change, the script, and the command comes from the script's existing ORIG line.
    fs::permissions(scriptPath(), fs::perms(0644));
    const HookChangePlan chmodOnly = plan(true);
    ASSERT_EQ(chmodOnly.changes().size(), 1u);
    apply(chmodOnly);
    EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), "echo mine");
    // The wrapped command "echo mine" prints "mine", which confirms the script kept the user's
    // command.
    EXPECT_EQ(runStatusLine("{}").output, "mine\n");
}

TEST_F(StatusLineInstallerTest, RecognisesAnUnquotedScriptPathAsInstalled)
{
    // The command is the bare script path. With the saved file present, this already counts as
    // installed.
    writeSettings({{"statusLine", {{"type", "command"}, {"command", scriptPath().string()}}}});
    writeText(savedPath(), "null");
    EXPECT_TRUE(StatusLineInstaller::isInstalled());

    // Reconnecting counts as a repair: the saved setting stays, the command gets quoted.
    const HookChangePlan repair = plan(true);
    // The script has not been written yet, so the repair creates it and also rewrites the command
    // in its quoted form. The saved "null" is not replaced.
    ASSERT_EQ(repair.changes().size(), 2u);
    EXPECT_EQ(repair.changes()[0].url, scriptPath());
    EXPECT_EQ(repair.changes()[1].url, settingsPath());
    apply(repair);
    EXPECT_EQ(readText(savedPath()), "null");
    EXPECT_EQ(runStatusLine(R"({"model":{"display_name":"Haiku"}})").output, "Haiku\n");
}

TEST_F(StatusLineInstallerTest, RemovalRestoresWhatWasThereBefore)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> saved; // absent: the saved-setting file is deleted
        std::string orig;                 // the script's ORIG line
        Json expected;
    };
    const Json other = {{"type", "command"}, {"command", "date"}, {"refreshInterval", 5}};
    // The saved file wins over the script's ORIG line. If the saved file is missing or is not
    // valid JSON, ORIG is unquoted and becomes a plain command entry. If ORIG is empty, the key is
    // removed.
    const Case cases[] = {
        {"saved null removes the key", "null", "ORIG=''", Json{{"theme", "dark"}}},
        {"saved object comes back exactly",
         dumpJson(other),
         "ORIG='ignored'",
         Json{{"theme", "dark"}, {"statusLine", other}}},
        {"no saved setting: the script's command",
         std::nullopt,
         R"(ORIG='echo '\''hi'\''')",
         Json{{"theme", "dark"}, {"statusLine", {{"type", "command"}, {"command", "echo 'hi'"}}}}},
        {"unreadable saved setting: the script's command",
         "{broken",
         "ORIG='date'",
         Json{{"theme", "dark"}, {"statusLine", {{"type", "command"}, {"command", "date"}}}}},
        {"no saved setting and an empty ORIG removes the key", std::nullopt, "ORIG=''", Json{{"theme", "dark"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings are rewritten on each pass, because the previous pass's removal changed
        // them.
        writeSettings(
            {{"theme", "dark"}, {"statusLine", {{"type", "command"}, {"command", "'" + scriptPath().string() + "'"}}}});
        // The script holds only the ORIG line that removal reads back.
        writeText(scriptPath(), "#!/bin/sh\n" + c.orig + "\ninput=$(cat)\n");
        if (c.saved)
            writeText(savedPath(), *c.saved);
        else
            fs::remove(savedPath());
        const HookChangePlan removal = plan(false);
        // Removal changes only the settings file. The script stays, as the exists check below
        // confirms.
        ASSERT_EQ(removal.changes().size(), 1u);
        EXPECT_EQ(removal.changes()[0].url, settingsPath());
        apply(removal);
        EXPECT_EQ(settings(), c.expected);
        EXPECT_TRUE(fs::exists(scriptPath()));
    }
}

TEST_F(StatusLineInstallerTest, RemovalLeavesOtherStatusLinesAlone)
{
    writeText(savedPath(), "null");
    // An empty object, someone else's command, no command at all, or a command that is not a
    // string all mean the wrapper is not installed, so removal plans no changes.
    for (const Json& settings : {Json::object(),
                                 Json{{"statusLine", {{"type", "command"}, {"command", "echo elsewhere"}}}},
                                 Json{{"statusLine", {{"type", "command"}}}},
                                 Json{{"statusLine", {{"type", "command"}, {"command", 7}}}}}) {
        SCOPED_TRACE(settings.dump());
        writeSettings(settings);
        EXPECT_TRUE(plan(false).changes().empty());
        EXPECT_FALSE(StatusLineInstaller::isInstalled());
    }
    // A missing settings file also gives an empty removal plan rather than an error.
    fs::remove(settingsPath());
    EXPECT_TRUE(plan(false).changes().empty());
}

TEST_F(StatusLineInstallerTest, RefusesSettingsItCannotEdit)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"not JSON", "{\"statusLine\": "},
        {"an array", "[]"},
        {"a text status line", R"({"statusLine":"echo hi"})"},
        {"an array status line", R"({"statusLine":[]})"},
    };
    // Every invalid file gives this same message, whether connecting or removing, and the file's
    // bytes are left untouched.
    const std::string expected = settingsPath().string() + " is not a valid configuration. It has been left unchanged.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(settingsPath(), c.content);
        for (bool connecting : {true, false}) {
            const auto result = StatusLineInstaller::connectionPlan(connecting);
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, expected);
        }
        EXPECT_FALSE(StatusLineInstaller::isInstalled());
        EXPECT_EQ(readText(settingsPath()), c.content);
    }

    // Files that are there but cannot be read are errors, never taken for missing ones.
    fs::remove(settingsPath());
    // A folder created at each path makes that file exist but fail to be read as a file. The error
    // must name that path.
    for (const fs::path& unreadable : {settingsPath(), savedPath(), scriptPath()}) {
        SCOPED_TRACE(unreadable.string());
        fs::create_directories(unreadable);
        const auto result = StatusLineInstaller::connectionPlan(true);
        ASSERT_FALSE(result.ok());
        EXPECT_NE(result.error().message.find(unreadable.string()), std::string::npos);
        fs::remove(unreadable);
    }
}

TEST_F(StatusLineInstallerTest, WorksWithOtherLocations)
{
    const fs::path settingsFile = m_root / "other" / "claude.json";
    const fs::path script = m_root / "it's here" / "wrap.sh";
    // The path with an apostrophe tests the command's quoting. The saved file goes into the
    // script's own folder.
    auto install = StatusLineInstaller::connectionPlan(true, settingsFile, script);
    ASSERT_TRUE(install.ok());
    apply(install.value());
    EXPECT_EQ(readText(m_root / "it's here" / "statusline-original.json"), "null");
    const Json written = ConfigJSON::read(settingsFile).value_or(Json());
    const std::string command = written["statusLine"]["command"].get<std::string>();
    EXPECT_EQ(runShell(command, R"({"model":{"display_name":"Opus"}})").output, "Opus\n");
    // isInstalled checks only the default locations, so an install elsewhere does not count.
    EXPECT_FALSE(StatusLineInstaller::isInstalled());

    auto removal = StatusLineInstaller::connectionPlan(false, settingsFile, script);
    ASSERT_TRUE(removal.ok());
    apply(removal.value());
    // The saved value was null, so removal deletes statusLine and leaves an empty object.
    EXPECT_EQ(ConfigJSON::read(settingsFile), Json::object());
}

TEST_F(StatusLineInstallerTest, ReadsTheWrappedCommandBack)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no script", std::nullopt, std::nullopt},
        {"no ORIG line", "#!/bin/sh\necho hi\n", std::nullopt},
        {"empty command", "ORIG=''\n", std::nullopt},
        {"unquoted", "ORIG=echo\n", std::nullopt},
        {"one quote only", "ORIG='\n", std::nullopt},
        {"unclosed quote", "ORIG='echo\n", std::nullopt},
        {"indented line is not it", "  ORIG='echo'\n", std::nullopt},
        {"escaped quotes", R"(ORIG='a'\''b'\'''\''c')", "a'b''c"},
        {"first ORIG line wins", "#!/bin/sh\nORIG='first'\nORIG='second'\n", "first"},
        {"not UTF-8", "ORIG='caf\xe9'\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(scriptPath());
        if (c.script)
            writeText(scriptPath(), *c.script);
        EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), c.expected);
        EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(scriptPath()), c.expected);
    }
}

// Disconnecting Claude Code while the bridge is installed edits the same settings file twice.
// Two plans made from the same file cannot both apply; the bridge's edit made on top of the
// other plan's result can.
TEST_F(StatusLineInstallerTest, CombinesWithAnotherEditOfTheSettings)
{
    const Json userHook = {{"matcher", ""}, {"hooks", {{{"type", "command"}, {"command", "echo user"}}}}};
    const Json ourHook = {{"matcher", ""},
                          {"hooks", {{{"type", "command"}, {"command", "corvelle-hook --source claude"}}}}};
    // The settings hold a user hook and a corvelle hook under Stop, so another plan can remove
    // just one entry.
    writeSettings({{"hooks", {{"Stop", {userHook, ourHook}}}}});
    apply(plan(true));
    const std::string onDisk = readText(settingsPath());

    // Another plan's removal of our hook entry, made from the same file.
    Json withoutHook = settings();
    withoutHook["hooks"]["Stop"] = Json::array({userHook});
    // This plan is built by hand: before is the file as it is on disk, and after is the same
    // settings without our hook entry.
    const HookChangePlan hookPlan(
        "Claude Code", false, {"Stop"}, {{settingsPath(), onDisk, ConfigJSON::serialize(withoutHook)}});

    // This plan is made from the same file contents before hookPlan is applied.
    const HookChangePlan separate = plan(false);
    apply(hookPlan);
    const auto second = separate.apply();
    // apply checks each change's before text against the disk, so the second plan is refused once
    // the file has changed.
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message,
              settingsPath().string() + " changed since the preview. Review a fresh plan before applying.");

    writeText(settingsPath(), onDisk);
    // Passing hookPlan's after text as the base means the removal is worked out on top of that
    // edit. The result is one change whose before text is still the file on disk, so it can be
    // applied as a single step.
    const auto combined =
        StatusLineInstaller::connectionPlan(false, std::nullopt, std::nullopt, hookPlan.changes()[0].after);
    ASSERT_TRUE(combined.ok());
    ASSERT_EQ(combined.value().changes().size(), 1u);
    EXPECT_EQ(combined.value().changes()[0].before, onDisk);
    apply(HookChangePlan("Claude Code", false, {"Stop", "statusLine"}, combined.value().changes()));
    // Both edits are present: only the user's hook remains, and statusLine is gone because the
    // saved value was null.
    EXPECT_EQ(settings(), (Json{{"hooks", {{"Stop", {userHook}}}}}));

    // Installing on top of a base works the same way.
    const std::string base = ConfigJSON::serialize(Json{{"hooks", Json::object()}, {"theme", "light"}});
    // Installing on a base keeps that base's other keys, such as theme.
    const auto install = StatusLineInstaller::connectionPlan(true, std::nullopt, std::nullopt, base);
    ASSERT_TRUE(install.ok());
    apply(install.value());
    EXPECT_EQ(settings()["theme"], "light");
    EXPECT_TRUE(StatusLineInstaller::isInstalled());
}

} // namespace
} // namespace corvelle
