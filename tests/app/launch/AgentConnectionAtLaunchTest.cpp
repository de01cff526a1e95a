// Keeping the agents wired at launch: the installed programs and the agents' configurations.
#include "app/launch/AppDelegate.h"
#include "app/launch/LaunchTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/CVProtocol.h"
#include "platform/AppLayout.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Makes the parent folders, replaces the whole content and only then sets the permissions. These
// are owner read and write unless given; callers pass owner_all for programs.
void write(const fs::path& file,
           const std::string& content,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(file, perms);
}

// True only when stat succeeds and the owner's execute bit is set, so a missing file reads as not
// executable.
bool isExecutable(const fs::path& file)
{
    struct stat st = {};
    return ::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

// Counts the entries whose names contain ".corvelle-", taken here as backups of a settings file.
// The error_code overload leaves the iterator at its end when the folder cannot be read, so a
// missing folder counts 0.
std::size_t backupsIn(const fs::path& folder)
{
    std::error_code ec;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        count += entry.path().filename().string().find(".corvelle-") != std::string::npos;
    return count;
}

/// A temporary home with a fake application bundle that the delegate takes for its own.
class LaunchFixture
{
public:
    // Lays out a bundle under the temporary home: its executable in Contents/MacOS, and the hook
    // and tool in Contents/Helpers. AppLayout then takes that executable for the running one, so
    // the delegate finds this bundle and installs from it.
    LaunchFixture()
    {
        const fs::path contents = home.path() / "Applications" / "Corvelle.app" / "Contents";
        write(contents / "MacOS" / "Corvelle", "app", fs::perms::owner_all);
        // The build line in the hook's text lets a later rewrite of the bundle's hook be told
        // apart from an earlier installed copy.
        write(hookProgram(), "#!/bin/sh\n# hook build 1\nexit 0\n", fs::perms::owner_all);
        write(tool(), "#!/bin/sh\n# tool\nexit 0\n", fs::perms::owner_all);
        AppLayout::setExecutableOverride(contents / "MacOS" / "Corvelle");

        AppDelegate::Services services = quietServices();
        // The delegate keeps the fixture's scheduler by address. `delegate` is declared after
        // `clock`, so it is destroyed first.
        services.clock = &clock;
        delegate = std::make_unique<AppDelegate>(std::move(services));
    }
    // Restores the real executable, so later tests do not see this bundle.
    ~LaunchFixture()
    {
        AppLayout::setExecutableOverride(std::nullopt);
    }

    fs::path hookProgram() const
    {
        return home.path() / "Applications" / "Corvelle.app" / "Contents" / "Helpers" / "corvelle-hook";
    }
    fs::path tool() const
    {
        return home.path() / "Applications" / "Corvelle.app" / "Contents" / "Helpers" / "corvelle";
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<AppDelegate> delegate;
};

// The states one agent's configuration can be put in before a launch.
enum class Agent
{
    absent,        // no configuration folder: not detected
    unconnected,   // detected, never connected
    partlyRemoved, // connected, then one hook event removed by hand
    connected,
    broken, // its settings file is not valid JSON
};

// Puts Claude Code's configuration into the given state.
void prepareClaude(const LaunchFixture& fixture, Agent state)
{
    // The agent's installer gives the settings file's path and can write real hooks into it.
    const auto spec = *Agents::byID("claude");
    const AgentHookInstaller installer(spec);
    const fs::path settings = installer.configFile();
    switch (state) {
    case Agent::absent:
        return;
    case Agent::unconnected:
        write(settings, R"({"theme": "dark"})");
        return;
    case Agent::broken:
        write(settings, "{ not json");
        return;
    case Agent::connected:
    case Agent::partlyRemoved:
        write(settings, R"({"theme": "dark"})");
        // Writes real hook entries next to the existing setting, as the installer connects an
        // agent.
        ASSERT_TRUE(installer.connect(fixture.hookProgram()));
        if (state == Agent::partlyRemoved) {
            auto json = parseJson(*readFile(settings));
            // The Stop event's entry is then removed, leaving the agent connected only in part.
            ASSERT_TRUE(json && (*json)["hooks"].contains("Stop"));
            (*json)["hooks"].erase("Stop");
            write(settings, dumpJson(*json));
        }
        return;
    }
}

} // namespace

// An unset optional leaves that setting at its default. Hooks change only when the welcome has
// been seen and automatic configuration is on (it is on by default), or when forced. Even then
// they change only for an agent that is detected and not already fully connected.
TEST(AgentConnectionAtLaunch, ConnectsOnlyWhenAllowedAndNeeded)
{
    struct Case
    {
        const char* name;
        std::optional<bool> welcomeSeen;
        std::optional<bool> autoConfigure;
        bool force;
        Agent claude;
        bool expectChanged;
    };
    const std::vector<Case> cases = {
        {"first launch: welcome not seen", std::nullopt, std::nullopt, false, Agent::unconnected, false},
        {"welcome seen, automatic configuration on by default", true, std::nullopt, false, Agent::unconnected, true},
        {"automatic configuration off", true, false, false, Agent::unconnected, false},
        {"automatic configuration on, welcome not seen", false, true, false, Agent::unconnected, false},
        {"forced before the welcome", false, false, true, Agent::unconnected, true},
        {"hooks partly removed by hand are repaired", true, true, false, Agent::partlyRemoved, true},
        {"hooks removed by hand stay removed when not allowed", true, false, false, Agent::partlyRemoved, false},
        {"a connected agent is left alone", true, true, false, Agent::connected, false},
        {"an agent that is not installed is not connected", true, true, false, Agent::absent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so no setting or file carries over from one case to the next.
        LaunchFixture fixture;
        if (c.welcomeSeen)
            CVSettings::d().set(CVSettings::welcomeSeen.key, *c.welcomeSeen);
        if (c.autoConfigure)
            CVSettings::d().set(CVSettings::autoConfigureAgents.key, *c.autoConfigure);
        prepareClaude(fixture, c.claude);
        const AgentHookInstaller claude(*Agents::byID("claude"));
        const auto before = readFile(claude.configFile());
        const auto backupsBefore = backupsIn(claude.configDirectory());
        // A stale tool in the install folder, so the equality checks below prove the launch
        // replaced it.
        write(CVPaths::bin() / "corvelle", "an older tool", fs::perms::owner_all);

        // An empty list means no agent failed to connect.
        EXPECT_TRUE(fixture.delegate->connectDetectedAgents(c.force).empty());

        // The installed programs follow the bundle at every launch, whatever else happens.
        EXPECT_EQ(readFile(CVPaths::bin() / "corvelle-hook"), readFile(fixture.hookProgram()));
        EXPECT_EQ(readFile(CVPaths::bin() / "corvelle"), readFile(fixture.tool()));
        EXPECT_TRUE(isExecutable(CVPaths::bin() / "corvelle"));

        const auto after = readFile(claude.configFile());
        // The settings file's bytes change exactly when the case expects a connection.
        EXPECT_EQ(after != before, c.expectChanged);
        if (c.expectChanged) {
            EXPECT_EQ(claude.health().state, HookConnectionHealth::State::configured);
        }
        // A detected agent left alone gets no new backup either.
        if (!c.expectChanged && c.claude != Agent::absent) {
            EXPECT_EQ(backupsIn(claude.configDirectory()), backupsBefore) << "nothing written, nothing backed up";
        }
        if (c.claude == Agent::absent) {
            // An undetected agent's folder is not even created.
            EXPECT_FALSE(fs::exists(claude.configDirectory()));
        }
    }
}

// A settings file that is not JSON makes its agent fail. That agent is named in the result and the
// log, and its file is kept byte for byte. The other detected agent, whose settings hold only {},
// is still configured.
TEST(AgentConnectionAtLaunch, AFailingAgentIsReportedAndTheOthersStillConnect)
{
    LaunchFixture fixture;
    CVSettings::d().set(CVSettings::welcomeSeen.key, true);
    prepareClaude(fixture, Agent::broken);
    const AgentHookInstaller gemini(*Agents::byID("gemini"));
    write(gemini.configFile(), "{}");
    ScopedLogCapture log;

    EXPECT_EQ(fixture.delegate->connectDetectedAgents(false), std::vector<std::string>{"Claude Code"});

    EXPECT_TRUE(log.contains("Corvelle: could not connect Claude Code: "));
    EXPECT_EQ(readFile(AgentHookInstaller(*Agents::byID("claude")).configFile()), "{ not json");
    EXPECT_EQ(gemini.health().state, HookConnectionHealth::State::configured);
}

// With the executable outside any bundle there is nothing to copy. Nothing is installed and no
// agent is reported as failing.
TEST(AgentConnectionAtLaunch, WithoutABundleNothingIsInstalled)
{
    LaunchFixture fixture;
    AppLayout::setExecutableOverride("/usr/bin/true");
    EXPECT_TRUE(fixture.delegate->connectDetectedAgents(false).empty());
    EXPECT_FALSE(fs::exists(CVPaths::bin() / "corvelle-hook"));
    EXPECT_FALSE(fs::exists(CVPaths::bin() / "corvelle"));
}

// A message with no hook version, or with the app's own build, changes nothing. The first message
// of another build reinstalls the hook from the bundle on a worker. A later mismatch in the same
// run installs nothing more, even when the bundle holds a new hook.
TEST(AgentConnectionAtLaunch, AnotherHookBuildReinstallsTheHookOncePerRun)
{
    LaunchFixture fixture;
    ScopedLogCapture log;
    // Counts the log lines that announce a repair.
    const auto repairs = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("repairing") != std::string::npos;
        });
    };
    auto message = CVInbound::make(CVMessageType::notify, "claude", "Stop");

    // First a message with no hook version at all, then one carrying the app's own build.
    message.hookVersion.reset();
    fixture.delegate->checkHookVersion(message);
    message.hookVersion = std::string(CVProtocol::build);
    fixture.delegate->checkHookVersion(message);
    EXPECT_FALSE(fixture.delegate->repairedHook()) << "no build named, or the same build";
    EXPECT_FALSE(fs::exists(CVPaths::bin() / "corvelle-hook"));

    message.hookVersion = "0.3.9";
    fixture.delegate->checkHookVersion(message);
    EXPECT_TRUE(fixture.delegate->repairedHook());
    EXPECT_TRUE(log.contains("Corvelle: hook 0.3.9 != app " + std::string(CVProtocol::build) + " \u2014 repairing"));
    // The copy is made on a worker.
    EXPECT_TRUE(
        spinUntil([&] { return readFile(CVPaths::bin() / "corvelle-hook") == readFile(fixture.hookProgram()); }));
    EXPECT_TRUE(isExecutable(CVPaths::bin() / "corvelle-hook"));

    // A new hook in the bundle, so a second copy would show up as a change in the installed file.
    write(fixture.hookProgram(), "#!/bin/sh\n# hook build 2\nexit 0\n", fs::perms::owner_all);
    message.hookVersion = "0.3.8";
    fixture.delegate->checkHookVersion(message);
    message.hookVersion = std::string(CVProtocol::build);
    fixture.delegate->checkHookVersion(message);
    EXPECT_EQ(repairs(), 1);
    EXPECT_NE(readFile(CVPaths::bin() / "corvelle-hook"), readFile(fixture.hookProgram()))
        << "the second mismatch installs nothing";
}

TEST(AppLayout, FindsTheBundleAroundTheExecutable)
{
    struct Case
    {
        const char* name;
        fs::path executable;
        std::optional<fs::path> bundle;
    };
    const std::vector<Case> cases = {
        {"inside a bundle", "/opt/Corvelle.app/Contents/MacOS/Corvelle", fs::path("/opt/Corvelle.app")},
        {"a build folder's bundle", "/b/Corvelle.app/Contents/MacOS/Corvelle", fs::path("/b/Corvelle.app")},
        {"not in MacOS", "/opt/Corvelle.app/Contents/Helpers/corvelle", std::nullopt},
        {"a plain program", "/usr/bin/true", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppLayout::bundleOf(c.executable), c.bundle);
    }
}
