// The tunnel manager against fake ssh and scp programs, with time on a manual clock: launches,
// relaunch delays, stopping, removing, and deploying the remote client.
#include "app/services/SSHTunnelManager.h"

#include "core/base/FileIO.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/remote/RemoteTunnel.h"
#include "core/remote/SSHRemote.h"
#include "core/terminal/ProcessRunner.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Truncates and rewrites the file, then sets its permissions: owner read and write by default,
// while the fake programs pass owner_all so they can be run.
void writeFile(const fs::path& path,
               const std::string& content,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, perms);
}

// Builds fake ssh and scp shell scripts in the temporary home. They append their argument line to
// "calls", the two variables they saw to "envs" and each tunnel's pid to "pids", and marker files
// created by the tests steer how they behave. The manager runs on the manual clock, so relaunch
// delays and step time limits pass only when a test advances it, while process starts and exits
// arrive on their own and are awaited with spinUntil.
class SSHTunnelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A switch Corvelle set for itself, which its children must not get, beside a variable
        // of the user's, which they must.
        ProcessRunner::withholdFromChildren({"CV_TUNNEL_OWN_SWITCH"});
        // The application's paths have to exist before any tunnel puts its local socket in
        // CVPaths::run().
        ASSERT_TRUE(CVPaths::ensure().ok());
        m_fakes = m_home.path() / "fakes";
        fs::create_directories(m_fakes);
        const auto exec = fs::perms::owner_all;
        // The fake ssh: a tunnel (-N) ends at once unless "tunnel-stays" exists, then it runs until
        // "drop" appears; the deployment's commands print and exit as their files say.
        writeFile(
            m_fakes / "ssh",
            "#!/bin/sh\nD='" + m_fakes.string()
                + "'\nprintf '%s\\n' \"$*\" >> \"$D/calls\"\n"
                  "echo \"ssh ${CV_TUNNEL_OWN_SWITCH:-} ${CV_TUNNEL_USER_VALUE:-}\" >> \"$D/envs\"\n"
                  "case \"$*\" in\n"
                  "  *\" -N \"*) [ -f \"$D/ignore-term\" ] && trap '' TERM; echo $$ >> \"$D/pids\"\n"
                  "    if [ -f \"$D/tunnel-stays\" ]; then while [ ! -f \"$D/drop\" ] && [ ! -f \"$D/drop-$$\" ]; do "
                  "sleep 0.02; done; fi; exit 255;;\n"
                  "  *mkdir*) cat \"$D/step1.out\" 2>/dev/null; exit $(cat \"$D/step1.status\" 2>/dev/null || echo "
                  "0);;\n"
                  "  *--install*) [ -f \"$D/step3.hangs\" ] && exec sleep 600\n"
                  "    cat \"$D/step3.out\" 2>/dev/null; exit $(cat \"$D/step3.status\" 2>/dev/null || echo 0);;\n"
                  "esac\nexit 0\n",
            exec);
        // The fake scp logs "scp" with its arguments and its environment, prints step2.out and
        // exits with step2.status, or with 0 when that file is absent.
        writeFile(m_fakes / "scp",
                  "#!/bin/sh\nD='" + m_fakes.string()
                      + "'\nprintf 'scp %s\\n' \"$*\" >> \"$D/calls\"\n"
                        "echo \"scp ${CV_TUNNEL_OWN_SWITCH:-} ${CV_TUNNEL_USER_VALUE:-}\" >> \"$D/envs\"\n"
                        "cat \"$D/step2.out\" 2>/dev/null; exit $(cat \"$D/step2.status\" 2>/dev/null || echo 0)\n",
                  exec);
        // The file the deployment copies; a test that removes it makes an add fail before any
        // program runs.
        writeFile(m_fakes / "client.py", "# the remote client\n");
        SSHTunnelManager::Handlers handlers;
        // Guarded by m_mutex, because tests read m_notified while they wait for it to fill.
        handlers.onNotify = [this](const CVInbound& message) {
            std::lock_guard lock(m_mutex);
            m_notified.push_back(message);
        };
        handlers.onRequest = [](const std::string&, const CVInbound&, IPCServer::ReplyFunction) {};
        handlers.onCancel = [](const std::string&) {};
        // The handlers are moved into the manager, so a test that needs other options builds a new
        // manager, as the last test does.
        m_manager = std::make_unique<SSHTunnelManager>(m_clock, std::move(handlers), options());
    }

    // Points the manager at the fakes and at the client file it should deploy.
    SSHTunnelManager::Options options() const
    {
        SSHTunnelManager::Options options;
        options.sshProgram = m_fakes / "ssh";
        options.scpProgram = m_fakes / "scp";
        options.clientScript = m_fakes / "client.py";
        return options;
    }

    // withholdFromChildren is a static call, so its list is cleared to keep it from carrying into
    // later tests.
    void TearDown() override
    {
        ProcessRunner::withholdFromChildren({});
    }

    // Reads one of the fakes' logs line by line; a missing file yields an empty list.
    std::vector<std::string> lines(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_fakes / name);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> calls() const
    {
        return lines("calls");
    }
    // Counts the logged calls that contain " -N ", which are the tunnel launches; the deployment's
    // ssh steps and scp never contain it.
    std::size_t tunnelCalls() const
    {
        std::size_t count = 0;
        for (const auto& line : calls())
            count += line.find(" -N ") != std::string::npos;
        return count;
    }

    // An ASSERT inside a void helper only ends the helper, not the test.
    void save(std::vector<SSHServer> servers)
    {
        ASSERT_TRUE(SSHRemote::save(servers).ok());
    }

    // A tunnel writes its pid only after it has set up its TERM handling, so a line here means any
    // trap is already in place.
    std::vector<std::string> tunnelPids() const
    {
        std::vector<std::string> pids;
        std::ifstream in(m_fakes / "pids");
        for (std::string line; std::getline(in, line);)
            pids.push_back(line);
        return pids;
    }

    // The fake programs write their calls themselves, a moment after they start.
    bool waitForCalls(std::size_t tunnels)
    {
        return spinUntil([&] { return tunnelCalls() >= tunnels; }, 10s);
    }

    // Waits for the host's state to reach `kind`, then returns the whole state, read after the
    // wait; on a timeout the failure is recorded and the current state is still returned.
    TunnelState waitForKind(const std::string& host, TunnelState::Kind kind)
    {
        EXPECT_TRUE(spinUntil([&] { return m_manager->state(host).kind == kind; }, 10s));
        return m_manager->state(host);
    }

    // Waits for the host to leave "connecting" after its process ended.
    TunnelState settled(const std::string& host)
    {
        EXPECT_TRUE(spinUntil([&] { return m_manager->state(host).kind != TunnelState::Kind::connecting; }, 10s))
            << "still connecting";
        return m_manager->state(host);
    }

    // Runs addServer and waits up to 20 seconds for its callback. nullopt means success and a
    // string is the error; "<no answer>" marks a callback that never came. The nested optional
    // keeps "not answered yet" apart from "answered with no error".
    std::optional<std::string> add(const std::string& host)
    {
        std::optional<std::optional<std::string>> result;
        m_manager->addServer(host, [&](std::optional<std::string> error) { result = std::move(error); });
        EXPECT_TRUE(spinUntil([&] { return result.has_value(); }, 20s));
        return result.value_or("<no answer>");
    }

    TempHome m_home;
    // Both variables stay set for the fixture's lifetime, and the fakes echo both.
    ScopedEnv m_ownSwitch{"CV_TUNNEL_OWN_SWITCH", "1"};
    ScopedEnv m_userValue{"CV_TUNNEL_USER_VALUE", "kept"};
    // The manager's only clock: delays and time limits elapse only through advance.
    ManualScheduler m_clock;
    fs::path m_fakes;
    std::unique_ptr<SSHTunnelManager> m_manager;
    std::mutex m_mutex;
    std::vector<CVInbound> m_notified;
};

} // namespace

// A tunnel that exits at once is retried after 5, 10, 20, 40 and then 60 seconds, and 60 repeats.
// Each round checks that half a second before the due time the state is unchanged, and that at the
// due time the host is connecting again and one more tunnel call is logged.
TEST_F(SSHTunnelManagerTest, AHostThatNeverConnectsIsRetriedWithGrowingDelays)
{
    save({{"box", "/home/u", true}});
    m_manager->launchTunnel({"box", "/home/u", true});
    EXPECT_EQ(m_manager->state("box"), TunnelState::connecting());
    for (const double delay : {5.0, 10.0, 20.0, 40.0, 60.0, 60.0}) {
        SCOPED_TRACE(delay);
        const auto state = settled("box");
        // The relaunch date is the clock's time when the failure was handled plus the delay; no
        // time passes between the failure and this check.
        EXPECT_EQ(state, TunnelState::retrying(m_clock.now() + delay, "could not connect"));
        const auto before = tunnelCalls();
        // Half a second short of the due time, nothing may change.
        m_clock.advance(delay - 0.5);
        EXPECT_EQ(m_manager->state("box"), state) << "relaunched early";
        m_clock.advance(0.5);
        EXPECT_EQ(m_manager->state("box"), TunnelState::connecting());
        EXPECT_TRUE(waitForCalls(before + 1));
    }
}

// A tunnel that stays running is reported up, dated at its launch. When it drops 22 seconds later,
// the next delay is 5 again rather than continuing the growth, and a following immediate failure
// gives 10.
TEST_F(SSHTunnelManagerTest, ALinkThatStayedUpStartsOverAtFiveSeconds)
{
    save({{"box", "/home/u", true}});
    writeFile(m_fakes / "tunnel-stays", "");
    const double launched = m_clock.now();
    m_manager->launchTunnel({"box", "/home/u", true});
    // Launching again while it runs changes nothing, not even the state.
    m_manager->launchTunnel({"box", "/home/u", true});
    EXPECT_EQ(m_manager->state("box"), TunnelState::connecting());
    ASSERT_TRUE(spinUntil([&] { return tunnelCalls() == 1; }));
    // The tunnel counts as up only once the event loop has reported its start, which can come
    // after the tunnel program has already run its first line.
    ASSERT_TRUE(spinUntil([&] {
        // The manager owns its tunnel processes as Qt children, so they can be found through its
        // object tree.
        const auto tunnels = m_manager->findChildren<QProcess*>();
        return tunnels.size() == 1 && tunnels.front()->state() == QProcess::Running;
    }));
    // Three seconds after the launch, with the process still running, the state turns up, and its
    // date is the launch time rather than the current time.
    m_clock.advance(3);
    EXPECT_EQ(m_manager->state("box"), TunnelState::up(launched));
    m_clock.advance(22);
    // The drop file makes the fake leave its wait loop and exit with 255.
    writeFile(m_fakes / "drop", "");
    EXPECT_EQ(waitForKind("box", TunnelState::Kind::retrying),
              TunnelState::retrying(m_clock.now() + 5, "link dropped"));
    // A drop schedules a relaunch but starts nothing before the delay has passed.
    EXPECT_EQ(tunnelCalls(), 1u);

    // The relaunched tunnel fails at once: the delay after 5 is 10.
    fs::remove(m_fakes / "tunnel-stays");
    m_clock.advance(5);
    EXPECT_EQ(settled("box"), TunnelState::retrying(m_clock.now() + 10, "could not connect"));
}

// The tunnel forwards the remote socket under the saved home to a fresh socket in CVPaths::run(),
// separate from the application's own socket. Whatever arrives through it is handled as coming
// from that host.
TEST_F(SSHTunnelManagerTest, TheTunnelForwardsTheRemoteSocketToItsOwnLocalSocket)
{
    save({{"box", "/home/u", true}});
    writeFile(m_fakes / "tunnel-stays", "");
    m_manager->launchTunnel({"box", "/home/u", true});
    ASSERT_TRUE(spinUntil([&] { return tunnelCalls() == 1; }));
    const auto local = m_manager->localSocket("box");
    ASSERT_TRUE(local);
    EXPECT_EQ(fs::path(*local).parent_path(), CVPaths::run());
    EXPECT_NE(*local, CVPaths::socket().string());
    // The exact ssh arguments: batch mode, keepalive options, -N for no remote command, failure
    // when the forward cannot be set up, removal of a stale remote socket, the -R pair of remote
    // and local path, and "--" before the host.
    EXPECT_EQ(calls().front(),
              "-o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=15 -o ServerAliveCountMax=2 -N -o "
              "ExitOnForwardFailure=yes -o StreamLocalBindUnlink=yes -R /home/u/.corvelle/corvelle.sock:"
                  + *local + " -- box");

    // What arrives there is marked as the remote's and can steer nothing here.
    auto control = CVInbound::make(CVMessageType::control, "cli", "approve_all");
    // Sent on another thread, so the test thread stays free to wait in spinUntil while the manager
    // handles the connection.
    auto answered = std::async(std::launch::async, [&] { return IPCClient::sendControl(control, *local, 5); });
    // A notify whose host and terminal fields claim another origin; the manager must set host to
    // "box" and drop terminal, tty and termMeta.
    auto notify = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    notify.sessionId = "s1";
    notify.host = "elsewhere";
    notify.terminal = "xterm";
    notify.tty = "pts/3";
    notify.termMeta = std::map<std::string, std::string>{{"TMUX_PANE", "%1"}};
    ASSERT_TRUE(spinUntil([&] { return answered.wait_for(0s) == std::future_status::ready; }, 10s));
    // A false result means no answer came back through the tunnel.
    EXPECT_FALSE(answered.get()) << "a control message through a tunnel got an answer";
    // send returns nothing when the notify was delivered.
    EXPECT_TRUE(IPCClient::send(notify, *local, 5) == std::nullopt);
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(m_mutex);
        return !m_notified.empty();
    }));
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_notified.front().host, "box");
    EXPECT_FALSE(m_notified.front().terminal);
    EXPECT_FALSE(m_notified.front().tty);
    EXPECT_FALSE(m_notified.front().termMeta);
}

// One host up and one waiting to relaunch. After stop, both must be stopped and stay stopped
// through the running tunnel's exit and the pending relaunch, and later launches must start
// nothing.
TEST_F(SSHTunnelManagerTest, StopEndsEveryTunnelForGood)
{
    save({{"up", "/home/u", true}, {"failing", "/home/f", true}});
    writeFile(m_fakes / "tunnel-stays", "");
    m_manager->launchTunnel({"up", "/home/u", true});
    ASSERT_TRUE(spinUntil([&] { return tunnelCalls() == 1; }));
    fs::remove(m_fakes / "tunnel-stays");
    m_manager->launchTunnel({"failing", "/home/f", true});
    EXPECT_EQ(settled("failing").kind, TunnelState::Kind::retrying);

    m_manager->stop();
    EXPECT_EQ(m_manager->state("up"), TunnelState::stopped());
    EXPECT_EQ(m_manager->state("failing"), TunnelState::stopped());
    // The terminated process's exit keeps it stopped; the scheduled relaunch does nothing.
    EXPECT_FALSE(spinUntil(
        [&] {
            return m_manager->state("up") != TunnelState::stopped()
                   || m_manager->state("failing") != TunnelState::stopped();
        },
        300ms));
    // Well past the failing host's 5-second relaunch delay.
    m_clock.advance(120);
    EXPECT_EQ(m_manager->state("up"), TunnelState::stopped());
    EXPECT_EQ(m_manager->state("failing"), TunnelState::stopped());
    // Only the two launches made before stop were ever run.
    EXPECT_EQ(tunnelCalls(), 2u);
    m_manager->launchTunnel({"up", "/home/u", true});
    // After stop, launchTunnel starts nothing, even for a host that is saved and enabled.
    EXPECT_EQ(tunnelCalls(), 2u);
}

TEST_F(SSHTunnelManagerTest, RemovingAHostEndsItsTunnelAndItsPendingRelaunch)
{
    save({{"running", "/home/r", true}, {"waiting", "/home/w", true}});
    m_manager->launchTunnel({"waiting", "/home/w", true});
    EXPECT_EQ(settled("waiting").kind, TunnelState::Kind::retrying);
    writeFile(m_fakes / "tunnel-stays", "");
    m_manager->launchTunnel({"running", "/home/r", true});
    ASSERT_TRUE(spinUntil([&] { return tunnelCalls() == 2; }));

    // One host is waiting on a delay and the other has a running process; the running one is
    // awaited below, since its process has to end.
    m_manager->removeServer("waiting");
    m_manager->removeServer("running");
    // Removing also takes each host off the saved list.
    EXPECT_TRUE(SSHRemote::load().empty());
    EXPECT_TRUE(spinUntil([&] { return m_manager->state("running") == TunnelState::stopped(); }, 10s));
    EXPECT_EQ(m_manager->state("waiting"), TunnelState::stopped());
    m_clock.advance(120);
    EXPECT_EQ(tunnelCalls(), 2u) << "a removed host was launched again";
}

TEST_F(SSHTunnelManagerTest, AnOldProcessEndingLateLeavesTheNewTunnelAlone)
{
    // The first process takes its time to end after it is asked to; meanwhile the host is added
    // again and gets a new tunnel.
    save({{"box", "/home/u", true}});
    writeFile(m_fakes / "tunnel-stays", "");
    // With ignore-term the fake traps TERM, so the manager's request to end it does not end it; it
    // exits only when its drop-<pid> file appears.
    writeFile(m_fakes / "ignore-term", "");
    writeFile(m_fakes / "step1.out", "/home/u\n");
    m_manager->launchTunnel({"box", "/home/u", true});
    // Its pid is written once it ignores TERM; asked to end before that, it would end at once.
    ASSERT_TRUE(spinUntil([&] { return tunnelPids().size() == 1; }, 10s));
    m_manager->removeServer("box");
    // Adding again runs the deployment steps (step1.out supplies the home) and launches a second
    // tunnel while the first still runs.
    EXPECT_EQ(add("box"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return tunnelPids().size() == 2; }, 10s));
    EXPECT_EQ(m_manager->state("box"), TunnelState::connecting());

    const pid_t old = std::stoi(tunnelPids().front());
    // Only the old process gets its drop file, so the new tunnel keeps running.
    writeFile(m_fakes / ("drop-" + tunnelPids().front()), "");
    // Gone from the process table once the manager has collected it.
    ASSERT_TRUE(spinUntil([&] { return ::kill(old, 0) != 0; }, 10s));
    m_clock.advance(3);
    // The old process's exit did not push the new tunnel into retrying, and it still comes up.
    EXPECT_EQ(m_manager->state("box").kind, TunnelState::Kind::up);
    m_clock.advance(120);
    EXPECT_EQ(tunnelCalls(), 2u) << "a second tunnel was started beside the running one";
}

// A relaunch reads the saved record when its delay ends: a changed remote home is used, and a host
// disabled while it waits is not relaunched and ends stopped.
TEST_F(SSHTunnelManagerTest, ARelaunchUsesTheSavedRecordAsItIsWhenTheDelayEnds)
{
    save({{"box", "/home/old", true}});
    m_manager->launchTunnel({"box", "/home/old", true});
    EXPECT_EQ(settled("box").kind, TunnelState::Kind::retrying);

    save({{"box", "/home/new", true}});
    m_clock.advance(5);
    EXPECT_TRUE(waitForCalls(2));
    // The -R path uses the home saved after the failure, not the one passed to launchTunnel.
    EXPECT_NE(calls().back().find("-R /home/new/.corvelle/corvelle.sock:"), std::string::npos) << calls().back();

    EXPECT_EQ(settled("box").kind, TunnelState::Kind::retrying);
    save({{"box", "/home/new", false}});
    // Well past the next delay of 10 seconds.
    m_clock.advance(60);
    EXPECT_EQ(tunnelCalls(), 2u) << "a host disabled meanwhile was launched again";
    EXPECT_EQ(m_manager->state("box"), TunnelState::stopped());
}

// Adding runs three steps in order: create the remote directory and print $HOME, copy the client,
// run its installer. It then saves the host as enabled with the home it found and launches a
// tunnel that forwards under that home.
TEST_F(SSHTunnelManagerTest, AddingDeploysSavesAndLaunches)
{
    save({{"box", "/home/stale", false}, {"other", "/home/o", false}});
    // A banner line before the home is ignored, and a home that contains a space is kept whole.
    writeFile(m_fakes / "step1.out", "Welcome to box!\n/home/remote user\n");
    writeFile(m_fakes / "tunnel-stays", "");
    EXPECT_EQ(add("box"), std::nullopt);
    EXPECT_TRUE(waitForCalls(1));

    // The stale record for box is replaced rather than kept, and the new one goes after the other
    // host.
    const std::vector<SSHServer> expected{{"other", "/home/o", false}, {"box", "/home/remote user", true}};
    EXPECT_EQ(SSHRemote::load(), expected);
    const auto lines = calls();
    // Three deployment calls plus at least one tunnel.
    ASSERT_GE(lines.size(), 4u);
    const std::string options =
        "-o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=15 -o ServerAliveCountMax=2";
    EXPECT_EQ(lines[0], options + " -- box mkdir -p ~/.corvelle && echo $HOME");
    EXPECT_EQ(lines[1],
              "scp " + options + " -- " + (m_fakes / "client.py").string() + " box:.corvelle/corvelle-hook.py");
    EXPECT_EQ(lines[2], options + " -- box python3 ~/.corvelle/corvelle-hook.py --install claude");
    EXPECT_NE(lines[3].find("-R /home/remote user/.corvelle/corvelle.sock:"), std::string::npos) << lines[3];
    EXPECT_EQ(m_manager->state("box"), TunnelState::connecting());

    // Every program run, the steps and the tunnel, got the user's variable and not the switch.
    // The tunnel writes what it got as it starts, which may come after its call is counted.
    std::vector<std::string> environments;
    (void)spinUntil([&] {
        // The list is reread until it has one line per logged call, giving the tunnel time to
        // write its line.
        environments = this->lines("envs");
        return environments.size() >= lines.size();
    });
    EXPECT_EQ(environments.size(), lines.size());
    // Each line holds the program name, the withheld switch and the user's value; the double space
    // in "ssh  kept" shows the switch arrived empty.
    for (const std::string& line : environments)
        EXPECT_TRUE(line == "ssh  kept" || line == "scp  kept") << line;
}

// Each case starts clean (no saved servers, the client present, step 1 printing a home, no status
// files and no call log) and then breaks one thing. The add must report the exact error, save
// nothing, launch no tunnel and leave no state entry for the host.
TEST_F(SSHTunnelManagerTest, AFailedAddSavesNothingAndSaysWhy)
{
    const std::string longOutput(500, 'x');
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    };
    const Case cases[] = {
        {"client missing", [&] { fs::remove(m_fakes / "client.py"); }, "remote client missing from bundle"},
        {"first step fails",
         [&] {
             // Status 255 fails step 1, and its 500-character output appears in the error cut to
             // the first 200.
             writeFile(m_fakes / "step1.status", "255");
             writeFile(m_fakes / "step1.out", longOutput);
         },
         "step failed: ssh \u2014 " + longOutput.substr(0, 200)},
        {"copy fails",
         [&] {
             // A short output is quoted whole, trailing newline included.
             writeFile(m_fakes / "step2.status", "1");
             writeFile(m_fakes / "step2.out", "scp: permission denied\n");
         },
         "step failed: scp \u2014 scp: permission denied\n"},
        {"no home printed",
         [&] { writeFile(m_fakes / "step1.out", "no slash here\n"); },
         "could not resolve remote $HOME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save({});
        writeFile(m_fakes / "client.py", "# the remote client\n");
        writeFile(m_fakes / "step1.out", "/home/u\n");
        // Clears what an earlier case set, and clears the call log so that tunnelCalls counts only
        // this case.
        for (const char* file : {"step1.status", "step2.status", "step2.out", "calls"})
            fs::remove(m_fakes / file);
        c.arrange();
        EXPECT_EQ(add("box"), c.error);
        EXPECT_TRUE(SSHRemote::load().empty());
        EXPECT_EQ(tunnelCalls(), 0u);
        // state() with no argument returns every host's state, and box must have no entry.
        EXPECT_FALSE(m_manager->state().count("box"));
    }
}

// Host strings that start with a dash, contain a space or a newline, or are empty are refused by
// both addServer and launchTunnel; the missing calls file shows that neither fake ever ran.
TEST_F(SSHTunnelManagerTest, AHostileHostIsRefusedBeforeAnyProgramRuns)
{
    for (const std::string host : {"-oProxyCommand=touch /tmp/cv-pwned", "box -oProxyCommand=x", "", "box\nx"}) {
        SCOPED_TRACE(host);
        const auto error = add(host);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find("refusing ssh host"), std::string::npos) << *error;
        // launchTunnel returns nothing, so its refusal shows only as a stopped state.
        m_manager->launchTunnel({host, "/home/u", true});
        EXPECT_EQ(m_manager->state(host), TunnelState::stopped());
    }
    EXPECT_FALSE(fs::exists(m_fakes / "calls"));
    EXPECT_TRUE(SSHRemote::load().empty());
}

// The installer step never ends by itself. Its time limit runs on the manual clock: one second
// short the add is still waiting, and at kDeployStepSeconds it fails with the time-limit text and
// leaves nothing saved or launched.
TEST_F(SSHTunnelManagerTest, AStepThatNeverEndsIsStoppedAtItsTimeLimitAndSaysSo)
{
    save({});
    writeFile(m_fakes / "step1.out", "/home/u\n");
    writeFile(m_fakes / "step3.hangs", "");
    std::optional<std::optional<std::string>> result;
    m_manager->addServer("box", [&](std::optional<std::string> error) { result = std::move(error); });
    // The installer runs (the first two steps are done) and does not end by itself.
    ASSERT_TRUE(spinUntil([&] { return calls().size() == 3; }, 20s));
    m_clock.advance(SSHTunnelManager::kDeployStepSeconds - 1);
    // 200 ms of real time gives a premature result the chance to show up.
    EXPECT_FALSE(spinUntil([&] { return result.has_value(); }, 200ms)) << "ended before its time";

    m_clock.advance(1);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }, 20s)) << "still waiting for the step";
    // A failed step reads "step failed: ", the program, an em dash, then the detail, here the
    // time-limit text.
    EXPECT_EQ(*result, "step failed: ssh \u2014 " + SSHTunnelManager::stepTimeLimitText());
    EXPECT_TRUE(SSHRemote::load().empty());
    EXPECT_EQ(tunnelCalls(), 0u);
}

// ssh and scp are started without waiting: a program that cannot start is learnt of through the
// event loop, so the tunnel or the deployment fails then and the caller is never held.
TEST_F(SSHTunnelManagerTest, AProgramThatCannotStartIsReportedLaterWithoutWaiting)
{
    // Only ssh points at a missing file; step 1 and the tunnel both run ssh.
    SSHTunnelManager::Options missing = options();
    missing.sshProgram = m_fakes / "no-such-ssh";
    SSHTunnelManager::Handlers handlers;
    handlers.onNotify = [](const CVInbound&) {};
    handlers.onRequest = [](const std::string&, const CVInbound&, IPCServer::ReplyFunction) {};
    handlers.onCancel = [](const std::string&) {};
    // Replacing the manager destroys the one SetUp built.
    m_manager = std::make_unique<SSHTunnelManager>(m_clock, std::move(handlers), missing);

    save({{"box", "/home/u", true}});
    m_manager->launchTunnel({"box", "/home/u", true});
    EXPECT_EQ(m_manager->state("box"), TunnelState::connecting()) << "the start is not waited for";
    const TunnelState state = waitForKind("box", TunnelState::Kind::retrying);
    // A program that failed to start is treated like a failed connection, so the first relaunch
    // delay applies.
    EXPECT_EQ(state.date, m_clock.now() + RemoteTunnel::kFirstDelaySeconds);
    EXPECT_FALSE(state.reason.empty());

    bool answered = false;
    std::optional<std::string> error;
    m_manager->addServer("other", [&](std::optional<std::string> result) {
        answered = true;
        error = std::move(result);
    });
    // Checked as soon as addServer returns, before the event loop has had a turn.
    EXPECT_FALSE(answered) << "the deployment's first step is not waited for";
    EXPECT_TRUE(spinUntil([&] { return answered; }, 20s));
    // Only that some error arrives; its text is not fixed here.
    EXPECT_TRUE(error.has_value()) << "a deployment whose ssh cannot start fails";
}
