// The built programs together, as agents and users run them: Corvelle serving its socket, the
// hook program sending an agent's permission request, and the command-line client deciding it.
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVProtocol.h"
#include "core/protocol/IPCClient.h"
#include "support/PrivateTmux.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

// The test's own environment, copied into each child by environment() with a few names replaced.
extern char** environ;

using namespace corvelle;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Paths of the three built programs, from folders the build passes in as macros.
const std::string kApp = std::string(CORVELLE_MACOS_DIR) + "/Corvelle";
const std::string kHook = std::string(CORVELLE_HELPERS_DIR) + "/corvelle-hook";
const std::string kClient = std::string(CORVELLE_HELPERS_DIR) + "/corvelle";

// How a child ended. It is returned only once the child has been reaped, so `exited` is then
// always true.
struct Exit
{
    bool exited = false;
    int status = -1; // the exit status, or the signal when `signalled`
    bool signalled = false;
};

// The longest any wait of these tests lasts before it calls the awaited thing hung: the programs
// run under the sanitizers, beside the rest of the suite and whatever else the machine runs, and
// a start or a quit that takes a second on a quiet machine has taken tens of seconds there.
constexpr auto kHung = 90s;

// Polls waitpid without blocking, every 10 ms. It returns the exit once the child is reaped, or
// nullopt when the limit passes or waitpid fails, as it does for a pid that is not an unreaped
// child of this process. Waiting again for a reaped child therefore gives nullopt. Tests read
// nullopt within a short limit as "still running".
std::optional<Exit> waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // For a child ended by a signal, the signal's number goes in `status` and `signalled`
            // is set.
            if (WIFSIGNALED(status))
                return Exit{true, WTERMSIG(status), true};
            return Exit{true, WEXITSTATUS(status), false};
        }
        // A waitpid error ends the wait at once instead of polling until the limit.
        if (done < 0 || std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

/// A temporary home, settings folder and socket, and the programs started in them.
class AppEndToEndTest : public ::testing::Test
{
protected:
    // Each test gets its own home, configuration and runtime folders, with the runtime folder open
    // to its owner only. The socket path lies inside the temporary folder.
    void SetUp() override
    {
        fs::create_directories(m_dir / "home");
        fs::create_directories(m_dir / "config");
        fs::create_directories(m_dir / "runtime");
        fs::permissions(m_dir / "runtime", fs::perms::owner_all);
        m_socket = (m_dir / "corvelle.sock").string();
    }
    // Kills and reaps every child not yet finished, so no program outlives a test that stopped
    // early. finish() removes the children it reaped, so no pid is signalled after it has been
    // reaped.
    void TearDown() override
    {
        for (const pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    fs::path home() const
    {
        return m_dir / "home";
    }

    // This test's environment, with no display: the application has to manage without one.
    std::vector<std::string> environment() const
    {
        // These names are dropped from the inherited environment. The first four are set again
        // below. The display variables and Qt's platform choice are left out, so every child
        // starts without a display.
        static const std::vector<std::string> replaced = {"HOME",
                                                          "XDG_CONFIG_HOME",
                                                          "XDG_RUNTIME_DIR",
                                                          "CORVELLE_SOCKET",
                                                          "DISPLAY",
                                                          "WAYLAND_DISPLAY",
                                                          "QT_QPA_PLATFORM"};
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            // An entry's name is the text before its first '='. An entry without '=' is taken
            // whole as its name.
            const std::string name = text.substr(0, text.find('='));
            if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
                env.push_back(text);
        }
        env.push_back("HOME=" + home().string());
        env.push_back("XDG_CONFIG_HOME=" + (m_dir / "config").string());
        env.push_back("XDG_RUNTIME_DIR=" + (m_dir / "runtime").string());
        env.push_back("CORVELLE_SOCKET=" + m_socket);
        return env;
    }

    // Starts a program with its standard input read from <name>.in, which holds `input`. Its
    // output and errors go to <name>.out and <name>.err, replacing earlier files of those names.
    // args[0] is the program's path and is not searched for. The pid is recorded so TearDown can
    // end the program.
    pid_t spawn(const std::vector<std::string>& args, const std::string& name, const std::string& input = "")
    {
        const fs::path in = m_dir / (name + ".in");
        std::ofstream(in, std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(
            &actions, 1, (m_dir / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(
            &actions, 2, (m_dir / (name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        // posix_spawn takes non-const char pointers. The strings stay owned by `args` and
        // `envText` until it returns.
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        const auto envText = environment();
        std::vector<char*> envp;
        for (const auto& entry : envText)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn reports failure through its result, not through errno.
        const int error = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(error, 0) << args[0];
        m_children.push_back(pid);
        return pid;
    }

    // Waits for a child. Once the child is reaped, it leaves the list that TearDown kills.
    std::optional<Exit> finish(pid_t pid, std::chrono::milliseconds limit = kHung)
    {
        auto exit = waitFor(pid, limit);
        if (exit)
            m_children.erase(std::find(m_children.begin(), m_children.end(), pid));
        return exit;
    }

    // The captured stream of a spawned program, or an empty string when the file is missing.
    std::string output(const std::string& name, const char* stream = ".out") const
    {
        return readFile(m_dir / (name + stream)).value_or("");
    }

    struct Client
    {
        int status = -1;
        std::string out;
    };
    // Runs the command-line client with these arguments and waits for it. A client that hangs or
    // is ended by a signal gives status -1 and no output.
    Client client(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {kClient};
        argv.insert(argv.end(), args.begin(), args.end());
        const pid_t pid = spawn(argv, "client");
        const auto exit = finish(pid);
        if (!exit || exit->signalled)
            return {};
        return {exit->status, output("client")};
    }

    // The application's state as the client's list command prints it. It is nullopt when the
    // client fails or its output is not JSON.
    std::optional<Json> list()
    {
        const auto reply = client({"list"});
        if (reply.status != 0)
            return std::nullopt;
        return parseJson(reply.out);
    }

    // Starts the application and polls the list command every 50 ms until it answers or kHung
    // passes. The pid is returned either way, so each caller asserts list() itself.
    pid_t
    startApp(const std::string& name = "app", std::vector<std::string> args = {}, const std::string& program = kApp)
    {
        args.insert(args.begin(), program);
        const pid_t pid = spawn(args, name);
        const auto end = std::chrono::steady_clock::now() + kHung;
        while (!list() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        return pid;
    }

    // Checks before waiting, so a condition already true returns at once. It returns false only
    // once the limit has passed with the condition still false.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHung)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    // Also zero when the application does not answer.
    std::size_t pendingCount()
    {
        const auto reply = list();
        return reply ? (*reply)["pending"].size() : 0;
    }

    // Claude Code's hook event, as it writes it to the hook's standard input.
    static std::string claudeEvent(const std::string& session, const std::string& event, const std::string& command)
    {
        // A prompt event carries the text as its prompt. Any other event carries it as a Bash tool
        // call's command.
        Json json = {{"session_id", session}, {"hook_event_name", event}, {"cwd", "/tmp/project"}};
        if (event == "UserPromptSubmit")
            json["prompt"] = command;
        else
            json.update({{"tool_name", "Bash"}, {"tool_input", {{"command", command}}}});
        return dumpJson(json);
    }

    // A hook run as the agent runs it for this session, asking about the same command each time.
    // Its output lands in <name>.out.
    pid_t hook(const std::string& name, const std::string& session, const std::string& event = "PermissionRequest")
    {
        return spawn({kHook, "--source", "claude"}, name, claudeEvent(session, event, "rm -rf /tmp/project/build"));
    }

    // The decision the hook printed for the agent, read from hookSpecificOutput.decision.behavior.
    // Output that is not a JSON object, or lacks the field, comes back as a marker that matches no
    // expected value.
    static std::string behaviour(const std::string& hookOutput)
    {
        const auto json = parseJson(hookOutput);
        if (!json || !json->is_object())
            return "<not JSON: " + hookOutput + ">";
        return json->value("/hookSpecificOutput/decision/behavior"_json_pointer, std::string("<none>"));
    }

    // A copy of the built bundle in a folder of its own, as a moved bundle or another build is.
    std::string copyBundle(const std::string& folder) const
    {
        // CORVELLE_MACOS_DIR is the bundle's Contents/MacOS, so two parents up is the .app folder,
        // which is copied whole. The copy's executable path is returned.
        const fs::path bundle = fs::path(CORVELLE_MACOS_DIR).parent_path().parent_path();
        const fs::path copy = m_dir / folder / "Corvelle.app";
        fs::create_directories(copy.parent_path());
        fs::copy(bundle, copy, fs::copy_options::recursive);
        return (copy / "Contents" / "MacOS" / "Corvelle").string();
    }

    // The file that holds the running application's pid and, as the holder test shows, its lock.
    fs::path pidFile() const
    {
        return home() / ".corvelle" / "run" / "corvelle.pid";
    }

    // True once the list command names a session with this id.
    bool sessionListed(const std::string& id)
    {
        const auto reply = list();
        if (!reply)
            return false;
        for (const auto& session : (*reply)["sessions"])
            if (session.value("sessionId", "") == id)
                return true;
        return false;
    }

    // Under /tmp: the test's socket path has a short limit.
    corvelle::testing::ScopedTempDir m_dir{"cv-e2e", "/tmp"};
    // Read at every spawn through environment(), so a test may change it before starting a
    // program.
    std::string m_socket;
    std::vector<pid_t> m_children;
};

} // namespace

// For each decision, the hook waits as pending and the client decides it by the first four
// characters of the session id. The hook then exits 0, printing allow or deny. Afterwards a hook
// of another build makes the application reinstall its programs, and SIGTERM ends it with status
// 0.
TEST_F(AppEndToEndTest, TheHookPrintsTheDecisionMadeWithTheClient)
{
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");

    struct Case
    {
        const char* name;
        const char* session;
        const char* action;
        const char* expected;
    };
    for (const Case& c : {Case{"approve", "1111aaaa-first-run", "approve", "allow"},
                          Case{"deny", "2222bbbb-second-run", "deny", "deny"}}) {
        SCOPED_TRACE(c.name);
        const pid_t waiting = hook(c.name, c.session);
        ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("app", ".err");
        const auto listed = list();
        EXPECT_EQ((*listed)["pending"][0]["session"], c.session);
        EXPECT_EQ((*listed)["pending"][0]["detail"], "rm -rf /tmp/project/build");

        // "1111" or "2222": a prefix that is unique among the sessions is enough to name one.
        const auto decided = client({c.action, "--session", std::string(c.session).substr(0, 4)});
        EXPECT_EQ(decided.status, 0);
        EXPECT_EQ(decided.out, "{\"ok\":true}\n");

        const auto exit = finish(waiting);
        ASSERT_TRUE(exit) << "the hook is still waiting";
        EXPECT_FALSE(exit->signalled);
        EXPECT_EQ(exit->status, 0);
        // An approve prints as allow, a deny as deny.
        EXPECT_EQ(behaviour(output(c.name)), c.expected);
        EXPECT_EQ(pendingCount(), 0u);
    }

    // A hook of another build makes the application reinstall its own, and say so.
    auto stale = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    stale.hookVersion = "0.1.0";
    stale.sessionId = "3333cccc";
    // Sent straight to the socket, as a hook of that build would send it.
    ASSERT_TRUE(IPCClient::sendRaw(encodeInbound(stale), m_socket, 30, false));
    EXPECT_TRUE(waitUntil([&] {
        return output("app", ".err").find("hook 0.1.0 != app " + std::string(CVProtocol::build)) != std::string::npos;
    }));
    // Launch and the repair copy them on a worker.
    EXPECT_TRUE(waitUntil([&] {
        return readFile(home() / ".corvelle" / "bin" / "corvelle-hook") == readFile(kHook)
               && readFile(home() / ".corvelle" / "bin" / "corvelle") == readFile(kClient);
    }));

    ::kill(app, SIGTERM);
    // An orderly quit: status 0, and not ended by the signal.
    const auto exit = finish(app);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->status, 0) << output("app", ".err");
}

TEST_F(AppEndToEndTest, TheClientsSendReachesTheAgentsTmuxPane)
{
    // A tmux server of its own under the temporary folder. The pane turns off terminal echo and
    // runs cat, so after "ready" text appears only as cat writes back what reached its input.
    corvelle::testing::PrivateTmux tmux(m_dir.path());
    const QString pane = tmux.start(QStringLiteral("agent"), QStringLiteral("stty -echo; echo ready; exec cat"));
    ASSERT_TRUE(tmux.waitForText(pane, QStringLiteral("ready"), 90000));
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");

    // The agent's hook reports its session from inside the pane.
    auto started = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
    // The pane's metadata tells the application where to type for this session.
    started.sessionId = "5555eeee-in-tmux";
    started.terminal = "tmux";
    started.termMeta = tmux.meta(pane);
    ASSERT_TRUE(IPCClient::sendRaw(encodeInbound(started), m_socket, 30, false));
    ASSERT_TRUE(waitUntil([&] { return sessionListed("5555eeee-in-tmux"); })) << output("app", ".err");

    // The send command names the session by the prefix "5555".
    const auto sent = client({"send", "--session", "5555", "--detail", "-x hello"});
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.out, "{\"ok\":true}\n");
    // cat writes the line back, so seeing it in the pane proves it was typed there.
    EXPECT_TRUE(tmux.waitForText(pane, QStringLiteral("-x hello"), 90000)) << tmux.capture(pane).toStdString();

    ::kill(app, SIGTERM);
    ASSERT_TRUE(finish(app));
}

// A prompt first makes the session known, then a request waits. On SIGTERM the application quits
// with 0 and the waiting hook exits 0, printing nothing. The session and a "Returned to terminal
// on quit" entry are saved in the data folder.
TEST_F(AppEndToEndTest, AStopSignalReturnsAWaitingRequestToTheAgent)
{
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");
    const auto prompt = finish(hook("prompt", "4444dddd-third-run", "UserPromptSubmit"));
    ASSERT_TRUE(prompt && prompt->status == 0);
    const pid_t waiting = hook("request", "4444dddd-third-run");
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("app", ".err");

    ::kill(app, SIGTERM);
    const auto appExit = finish(app);
    ASSERT_TRUE(appExit) << "the application did not quit";
    EXPECT_FALSE(appExit->signalled);
    EXPECT_EQ(appExit->status, 0) << output("app", ".err");

    const auto hookExit = finish(waiting);
    ASSERT_TRUE(hookExit);
    EXPECT_EQ(hookExit->status, 0);
    EXPECT_EQ(output("request"), "") << "nothing printed: the agent asks in its own terminal";

    // Read after the quit, so these files hold what the application saved on its way out.
    const auto sessions = parseJson(readFile(home() / ".corvelle" / "data" / "sessions.json").value_or(""));
    ASSERT_TRUE(sessions && sessions->is_object());
    EXPECT_TRUE(sessions->contains("4444dddd-third-run"));
    EXPECT_NE(readFile(home() / ".corvelle" / "data" / "activity-timeline.json")
                  .value_or("")
                  .find("Returned to terminal on quit"),
              std::string::npos);
}

// Two copies of the bundle, in separate folders. The first starts over a stale pid file without
// signalling anyone. The second starts while the first holds a session and a waiting request. It
// ends the first, which quits normally and returns the request, and then serves the state the
// first saved.
TEST_F(AppEndToEndTest, ACopyStartedFromAnotherFolderEndsTheFirstWhichQuitsTheNormalWay)
{
    const std::string one = copyBundle("one");
    const std::string two = copyBundle("two");
    // A process id left in the pid file by a crash, now another program's: no one holds the
    // lock, so nothing is signalled. It runs for longer than the test can take; TearDown ends it.
    const pid_t bystander = spawn({"/bin/sleep", "3600"}, "sleep");
    fs::create_directories(pidFile().parent_path());
    // The pid file names the bystander, but no process holds its lock.
    std::ofstream(pidFile()) << bystander << "\n";

    const pid_t first = startApp("first", {}, one);
    ASSERT_TRUE(list()) << output("first", ".err");
    // Still running after 200 ms, so the first copy did not signal it.
    EXPECT_FALSE(waitFor(bystander, 200ms)) << "the unrelated process was ended";
    EXPECT_EQ(output("first", ".err").find("ending the running instance"), std::string::npos);
    // The first copy rewrites the pid file with its own pid.
    EXPECT_EQ(readFile(pidFile()), std::to_string(first) + "\n");

    // The first copy has a session and a request waiting when the second starts.
    const auto prompt = finish(hook("prompt", "5555eeee-moved-run", "UserPromptSubmit"));
    ASSERT_TRUE(prompt && prompt->status == 0);
    const pid_t waiting = hook("request", "5555eeee-moved-run");
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("first", ".err");

    // Started without startApp's wait, since the first copy would answer list in its place.
    const pid_t second = spawn({two}, "second");
    const auto firstExit = finish(first);
    ASSERT_TRUE(firstExit) << "the first copy still runs";
    EXPECT_FALSE(firstExit->signalled) << "ended by signal " << firstExit->status;
    EXPECT_EQ(firstExit->status, 0) << output("first", ".err");
    const auto hookExit = finish(waiting);
    ASSERT_TRUE(hookExit);
    EXPECT_EQ(hookExit->status, 0);
    EXPECT_EQ(output("request"), "") << "returned to the agent's own terminal";

    // The second copy serves, and it read what the first wrote as it quit.
    EXPECT_TRUE(waitUntil([&] { return sessionListed("5555eeee-moved-run"); })) << output("second", ".err");
    // The log names the pid and the executable of the copy it ended.
    EXPECT_NE(output("second", ".err")
                  .find("Corvelle: ending the running instance pid " + std::to_string(first) + " (" + one + ")"),
              std::string::npos)
        << output("second", ".err");
    EXPECT_EQ(readFile(pidFile()), std::to_string(second) + "\n");
    EXPECT_FALSE(waitFor(bystander, 10ms));

    ::kill(second, SIGINT);
    // SIGINT quits as SIGTERM does, with status 0.
    const auto secondExit = finish(second);
    ASSERT_TRUE(secondExit);
    EXPECT_EQ(secondExit->status, 0);
    // Written by the first at its quit, kept by the second through its own.
    EXPECT_NE(readFile(home() / ".corvelle" / "data" / "activity-timeline.json")
                  .value_or("")
                  .find("Returned to terminal on quit"),
              std::string::npos);
}

// A shell holds the pid file's lock, with its own pid written in the file. The application must
// leave it alone, exit with 1 and log why.
TEST_F(AppEndToEndTest, AnotherProgramHoldingTheLockIsLeftAloneAndCorvelleDoesNotStart)
{
    // Holds the lock through descriptor 9 with its id in the file; notes a SIGTERM if one came.
    const std::string holderScript = R"(exec 9>>"$1"
flock -n 9 || exit 3
printf '%s\n' $$ >&9
trap 'echo signalled >"$2"; exit 0' TERM
while :; do sleep 0.05 9>&-; done
)";
    fs::create_directories(pidFile().parent_path());
    const fs::path marker = m_dir / "holder.signalled";
    // The script opens the pid file on descriptor 9 for appending and takes its lock without
    // waiting, exiting with 3 if the lock is taken. It writes its pid, traps TERM to write the
    // marker, and sleeps in a loop with descriptor 9 closed in each sleep, so only the shell has
    // it open. After the script come $0 "holder", $1 the pid file and $2 the marker.
    const pid_t holder =
        spawn({"/bin/sh", "-c", holderScript, "holder", pidFile().string(), marker.string()}, "holder");
    // The pid and its newline in the file mean the lock has been taken.
    ASSERT_TRUE(waitUntil([&] { return readFile(pidFile()) == std::to_string(holder) + "\n"; }));

    // Started without startApp, since this start must fail rather than serve.
    const pid_t app = spawn({kApp}, "app");
    const auto exit = finish(app);
    ASSERT_TRUE(exit) << "the application waits for ever";
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->status, 1);
    const std::string log = output("app", ".err");
    // The holder's program appears under its resolved path, which is why /bin/sh is made canonical
    // here.
    EXPECT_NE(log.find("pid " + std::to_string(holder) + " (" + fs::canonical("/bin/sh").string() + ") holds "
                       + pidFile().string() + " but is not a Corvelle application; leaving it alone and not starting"),
              std::string::npos)
        << log;
    EXPECT_FALSE(list()) << "nothing serves the socket";
    // Still running, and the missing marker shows that no SIGTERM reached it.
    EXPECT_FALSE(waitFor(holder, 100ms)) << "the holder was ended";
    EXPECT_FALSE(fs::exists(marker)) << "the holder was signalled";
}

// Leftover write temporaries are removed at start when their writer is gone, whatever their age.
// One is kept while another process holds its lock. One is also kept when its name lacks the
// leading dot of a write's temporary.
TEST_F(AppEndToEndTest, TemporariesOfInterruptedWritesAreRemovedAtStart)
{
    const fs::path data = home() / ".corvelle" / "data";
    fs::create_directories(data);
    fs::create_directories(home() / ".corvelle" / "bin");
    // Writes part of a file, then sets both its access and modification times `age` seconds back.
    const auto plant = [](const fs::path& file, std::chrono::seconds age) {
        std::ofstream(file) << "half a write";
        const timespec when{::time(nullptr) - static_cast<time_t>(age.count()), 0};
        const timespec times[2] = {when, when};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    plant(data / ".sessions.json.tmp-Ab3xZ9", 10min);
    plant(home() / ".corvelle" / "bin" / ".corvelle-hook.tmp-Q1w2e3", 10min);
    plant(data / ".activity-timeline.json.tmp-Fresh0", 0s);
    // Another program's write in progress holds its temporary file locked.
    plant(data / ".history.jsonl.tmp-Fresh1", 10min);
    // An exclusive lock held by the test, as a live writer holds it. It is released only after the
    // start.
    const int held = ::open((data / ".history.jsonl.tmp-Fresh1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    plant(data / "notes.tmp-Ab3xZ9", 10min);

    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");
    ::close(held);
    EXPECT_FALSE(fs::exists(data / ".sessions.json.tmp-Ab3xZ9"));
    EXPECT_FALSE(fs::exists(home() / ".corvelle" / "bin" / ".corvelle-hook.tmp-Q1w2e3"));
    EXPECT_FALSE(fs::exists(data / ".activity-timeline.json.tmp-Fresh0")) << "its writer has ended, however recently";
    EXPECT_TRUE(fs::exists(data / ".history.jsonl.tmp-Fresh1")) << "another program is writing it now";
    EXPECT_TRUE(fs::exists(data / "notes.tmp-Ab3xZ9"));

    ::kill(app, SIGTERM);
    const auto exit = finish(app);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
}

TEST_F(AppEndToEndTest, WithoutADisplayASocketThatCannotBeOpenedIsSaidAndTheProgramEnds)
{
    // A socket file name of 120 characters alone is longer than a Unix socket path may be, so
    // opening the socket fails.
    m_socket = (m_dir / (std::string(120, 'x') + ".sock")).string();
    // Two arguments after the gallery option are not the gallery export: the application starts.
    const pid_t app = spawn({kApp, "--export-style-gallery", "a.png", "b.png"}, "app");
    const auto exit = finish(app);
    ASSERT_TRUE(exit) << "it runs on deaf: " << output("app", ".err");
    EXPECT_FALSE(exit->signalled);
    // A start that cannot open its socket ends with status 2. Both the cause and the missing
    // display are logged.
    EXPECT_EQ(exit->status, 2);
    const std::string log = output("app", ".err");
    EXPECT_NE(log.find("Corvelle: cannot start: its socket " + m_socket
                       + " could not be opened: Unix socket path exceeds the platform limit"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Corvelle: no display found"), std::string::npos) << log;
}

// Runs the application through setpriv as another user, with the home readable but not writable.
// Creating the data folder then fails: status 2, the path and the system's error text in the log,
// and no socket made.
TEST_F(AppEndToEndTest, WithoutADisplayAHomeItCannotWriteIsSaidAndTheProgramEnds)
{
    // Root writes anywhere: the application runs as a user of its own, in a home it cannot write.
    constexpr int kUser = 64025;
    // Other users need only pass through the temporary folder to reach the home, configuration and
    // runtime folders.
    fs::permissions(m_dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(home(),
                    fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec);
    // The configuration and runtime folders belong to that user, so only the home fails.
    ASSERT_EQ(::chown((m_dir / "config").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown((m_dir / "runtime").c_str(), kUser, kUser), 0);
    const std::string user = std::to_string(kUser);
    const pid_t app =
        spawn({"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups", "--", kApp}, "app");
    const auto exit = finish(app);
    ASSERT_TRUE(exit) << "it runs on deaf: " << output("app", ".err");
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->status, 2);
    const std::string log = output("app", ".err");
    EXPECT_NE(log.find("Corvelle: cannot start: its folders could not be made: cannot create "
                       + (home() / ".corvelle").string() + ": Permission denied"),
              std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(m_socket));
}

// An export into a folder that does not exist fails with status 1. The error output starts with
// the reason, and the folder is not created.
TEST_F(AppEndToEndTest, AGalleryExportThatCannotWriteSaysWhyAndLeavesNoFile)
{
    const fs::path target = m_dir / "no-such-folder" / "gallery.png";
    const auto exit = finish(spawn({kApp, "--export-style-gallery", target.string()}, "gallery"));
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 1);
    // rfind from position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(output("gallery", ".err").rfind("Could not export style gallery: ", 0), 0u) << output("gallery", ".err");
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

TEST_F(AppEndToEndTest, EveryLaunchAcceptsWhileAgentsAreAlreadyConnecting)
{
    // Hooks connect in a loop while the application starts: some are already in the socket's
    // queue when the server's loop begins, and every launch must go on accepting.
    constexpr int kLaunches = 6;
    constexpr int kAgents = 4;
    auto notify = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    notify.sessionId = "8888aaaa-racing";
    const std::string line = encodeInbound(notify);
    const auto listLine = encodeInbound(CVInbound::make(CVMessageType::control, "cli", "list"));
    // Each round starts a new application while four threads send notices as fast as the socket
    // takes them. The application must answer list, and its log must hold no "no longer" line.
    for (int launch = 0; launch < kLaunches; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch));
        // Shared by the four threads.
        std::atomic<int> delivered{0};
        // Stopped and joined however the test leaves this round.
        std::vector<std::jthread> agents;
        for (int i = 0; i < kAgents; ++i) {
            agents.emplace_back([&](std::stop_token running) {
                // A few notices each, sent as soon as the socket takes them: enough to be in its
                // queue when the server starts, few enough not to bury the list command below.
                for (int sent = 0; !running.stop_requested() && sent < 10;) {
                    // A refused send is retried after 1 ms. Only accepted sends count toward the
                    // ten.
                    if (IPCClient::sendRaw(line, m_socket, 5, false)) {
                        ++delivered;
                        ++sent;
                    } else {
                        std::this_thread::sleep_for(1ms);
                    }
                }
            });
        }
        const pid_t app = spawn({kApp}, "app");
        // The true flag waits for a reply, so a value means the application answered the list
        // command.
        const bool answered = waitUntil([&] { return IPCClient::sendRaw(listLine, m_socket, 5, true).has_value(); });
        // Stopped and joined before any check, so no thread still writes to the socket while the
        // round is judged.
        for (auto& agent : agents) {
            agent.request_stop();
            agent.join();
        }
        EXPECT_TRUE(answered) << "the application started deaf\n" << output("app", ".err");
        EXPECT_GT(delivered.load(), 0);
        EXPECT_EQ(output("app", ".err").find("no longer"), std::string::npos) << output("app", ".err");
        ::kill(app, SIGTERM);
        const auto exit = finish(app);
        ASSERT_TRUE(exit) << "the application did not quit";
        EXPECT_EQ(exit->status, 0);
    }
}

// An approve_all that went unanswered past its client's limit must be dropped, not carried out
// once the application runs again.
TEST_F(AppEndToEndTest, AnApproveAllWhoseClientGaveUpIsNeverCarriedOutLater)
{
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");
    const pid_t waiting = hook("request", "9999bbbb-gave-up");
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("app", ".err");

    // The application cannot take the command in time: its line waits in the socket's queue
    // until the client gives up and reports that nothing answered.
    ASSERT_EQ(::kill(app, SIGSTOP), 0);
    // Sent while the application is frozen by SIGSTOP, so the line waits unread until the client
    // gives up.
    const auto gaveUp =
        IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "approve_all"), m_socket, 1);
    ::kill(app, SIGCONT);
    EXPECT_FALSE(gaveUp);

    // Commands are taken in the order they came: by the time this one is answered, the abandoned
    // line has been read, and dropped.
    EXPECT_EQ(pendingCount(), 1u) << "a command its client reported unanswered was carried out";
    // The hook still has no answer 300 ms later.
    EXPECT_FALSE(waitFor(waiting, 300ms)) << "the agent was answered";

    // A deny still reaches the request, proving it was live all along.
    const auto denied = client({"deny", "--session", "9999"});
    EXPECT_EQ(denied.out, "{\"ok\":true}\n");
    const auto exit = finish(waiting);
    ASSERT_TRUE(exit);
    EXPECT_EQ(behaviour(output("request")), "deny");
    ::kill(app, SIGTERM);
    ASSERT_TRUE(finish(app));
}

// Starts from an empty home with the safe list enabled in the settings file. The default safe list
// is written and allows ls. A policy written after launch for the request's folder then turns the
// safe list off and must make a later request wait.
TEST_F(AppEndToEndTest, FromAnEmptyHomeAPolicyWrittenAfterLaunchHoldsForTheNextRequest)
{
    ASSERT_TRUE(fs::is_empty(home()));
    fs::create_directories(m_dir / "config" / "Corvelle");
    // The settings file, under XDG_CONFIG_HOME, enables the safe list.
    std::ofstream(m_dir / "config" / "Corvelle" / "Corvelle.json") << R"({"safeListEnabled": true})";
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");
    const fs::path safeList = home() / ".corvelle" / "data" / "safelist.json";
    EXPECT_TRUE(waitUntil([&] { return fs::exists(safeList); })) << "the default safe list is written on the first run";
    EXPECT_EQ(readFile(safeList), R"(["git status","git diff","git log","ls","pwd","which"])");

    // Numbers the hooks ls-1, ls-2 and so on, each with its own session.
    int sent = 0;
    const auto ask = [&] {
        const std::string name = "ls-" + std::to_string(++sent);
        return spawn(
            {kHook, "--source", "claude"}, name, claudeEvent("7777aaaa-" + name, "PermissionRequest", "ls -la"));
    };
    // Before any policy, the safe list answers.
    const auto first = finish(ask());
    ASSERT_TRUE(first && first->status == 0);
    EXPECT_EQ(behaviour(output("ls-1")), "allow");

    // What "Edit policies" and the user's editor do: the file appears, then holds the strict folder.
    const fs::path policies = home() / ".corvelle" / "data" / "policies.json";
    std::ofstream(policies) << "[]";
    // The policy's prefix is the folder every claudeEvent names as its cwd, and the policy turns
    // the safe list off there.
    std::ofstream(policies, std::ios::trunc)
        << R"([{"prefix":"/tmp/project","safeList":false,"bypass":false,"alwaysAllow":false}])";
    // The application sees the edit within moments; until it has, a request may still be allowed.
    // Each request either waits for the user (the policy holds) or is answered at once (not yet).
    pid_t waiting = -1;
    // Asks again until one request waits. Each inner wait ends either when the request shows as
    // pending or when its hook has already exited with an answer.
    ASSERT_TRUE(waitUntil([&] {
        waiting = ask();
        bool answered = false;
        EXPECT_TRUE(waitUntil([&] {
            if (pendingCount() == 1)
                return true;
            // A zero limit checks just once whether the hook has exited.
            answered = finish(waiting, 0ms).has_value();
            return answered;
        })) << "a request neither waits nor was answered";
        // A request that waited shows the policy holds, and ends the outer loop.
        return !answered;
    })) << "the policy never took effect: "
        << output("app", ".err");
    // A deny without a session reaches the one pending request.
    EXPECT_EQ(client({"deny"}).status, 0);
    const auto denied = finish(waiting);
    ASSERT_TRUE(denied);
    EXPECT_EQ(behaviour(output("ls-" + std::to_string(sent))), "deny");

    ::kill(app, SIGTERM);
    ASSERT_TRUE(finish(app));
    // Nothing in the run's log says a save or a folder creation failed.
    const std::string log = output("app", ".err");
    EXPECT_EQ(log.find("not saved"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not create"), std::string::npos) << log;
}

// Kills the application while it writes, and kills a writer between creating its temporary and
// renaming it. A new start must then leave no write temporary in the base, data or bin folder.
TEST_F(AppEndToEndTest, AStartAfterAKillDuringWritesLeavesNoTemporaryFile)
{
    const fs::path data = home() / ".corvelle" / "data";
    // Every file in the base, data and bin folders whose name is a write's temporary.
    const auto temporaries = [&] {
        std::vector<std::string> found;
        for (const fs::path& folder : {home() / ".corvelle", data, home() / ".corvelle" / "bin"}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (isAtomicTemporaryName(entry.path().filename().string()))
                    found.push_back(entry.path().string());
        }
        return found;
    };
    // Rounds of a stream of events, each round's application killed while it writes.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const pid_t app = startApp("app" + std::to_string(round));
        ASSERT_TRUE(list()) << output("app" + std::to_string(round), ".err");
        // Stopped and joined however the test leaves this round.
        std::jthread events([&](std::stop_token stop) {
            // Large prompts spread over 50 session ids keep the application writing its files.
            for (int i = 0; !stop.stop_requested(); ++i) {
                auto prompt = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
                prompt.sessionId = "8888-" + std::to_string(round) + "-" + std::to_string(i % 50);
                prompt.userMessage = std::string(4000, 'x');
                (void)IPCClient::sendRaw(encodeInbound(prompt), m_socket, 5, false);
            }
        });
        // Both files exist, so writes are under way when the kill comes.
        EXPECT_TRUE(waitUntil(
            [&] { return fs::exists(data / "activity-timeline.json") && fs::exists(data / "sessions.json"); }));
        ::kill(app, SIGKILL);
        events.request_stop();
        events.join();
        ASSERT_TRUE(finish(app));
    }
    // And a writer killed for certain between making its temporary file and renaming it: a
    // child of its own makes the file, locks it, writes a part, says which file it made, and
    // waits to be killed.
    const std::string writerScript = R"(made=$(mktemp "$1") || exit 1
exec 9>>"$made"
flock 9 || exit 1
printf '{"entries":[' >&9
printf '%s\n' "$made" >"$2"
exec sleep 600
)";
    const fs::path said = m_dir / "writer.made";
    // The script makes a temporary with the application's own pattern, takes its lock on
    // descriptor 9 and writes part of a JSON document. It then reports the path and waits in
    // sleep. Its arguments are $0 "writer", $1 the mktemp pattern and $2 the report file.
    const pid_t writer = spawn({"/bin/sh",
                                "-c",
                                writerScript,
                                "writer",
                                (data / atomicTemporaryPattern("activity-timeline.json")).string(),
                                said.string()},
                               "writer");
    // The report ends with a newline once the path has been written in full.
    ASSERT_TRUE(waitUntil([&] { return readFile(said).value_or("").ends_with("\n"); })) << output("writer", ".err");
    std::string madeLine = readFile(said).value_or("");
    // Drops that newline.
    madeLine.pop_back();
    const fs::path made = madeLine;
    ASSERT_TRUE(isAtomicTemporaryName(made.filename().string())) << made;
    ::kill(writer, SIGKILL);
    // Killed while holding the lock; the lock goes with the process and leaves the partial file
    // behind.
    ASSERT_TRUE(finish(writer));
    ASSERT_TRUE(fs::exists(made));

    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");
    // The new application's own writes (the hook it installs, the files it saves) make
    // temporaries too, each gone once renamed; a temporary of a killed writer never goes.
    EXPECT_TRUE(waitUntil([&] { return temporaries().empty(); })) << ::testing::PrintToString(temporaries());
    ::kill(app, SIGTERM);
    ASSERT_TRUE(finish(app));
}

TEST_F(AppEndToEndTest, ADecisionMadeJustBeforeAStopSignalIsRecorded)
{
    const fs::path data = home() / ".corvelle" / "data";
    // Sums the approved counts over every day of every stats-*.json file.
    const auto approvedCount = [&] {
        std::int64_t total = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("stats-") || !name.ends_with(".json"))
                continue;
            const auto month = parseJson(readFile(entry.path()).value_or(""));
            if (!month || !month->is_object())
                continue;
            for (const auto& [day, counts] : month->items())
                total += counts.value("approved", std::int64_t{0});
        }
        return total;
    };
    // True when a timeline entry mentions the session and its outcome is allow.
    const auto recordedAllow = [&](const std::string& session) {
        const auto timeline = parseJson(readFile(data / "activity-timeline.json").value_or(""));
        if (!timeline || !timeline->contains("entries"))
            return false;
        for (const auto& entry : (*timeline)["entries"])
            if (entry.dump().find(session) != std::string::npos && entry.value("outcome", "") == "allow")
                return true;
        return false;
    };
    // Trials until enough have run or the time for them is spent: a busy machine runs fewer, but
    // never fewer than two.
    const auto end = std::chrono::steady_clock::now() + 60s;
    int trials = 0;
    int lost = 0;
    // At least two trials and at most eight; trials past the second run only while the 60 s last.
    while (trials < 2 || (trials < 8 && std::chrono::steady_clock::now() < end)) {
        const std::string name = "trial" + std::to_string(trials);
        // "99990-quit", "99991-quit" and so on. The first five characters are unique per trial and
        // name it to the client.
        const std::string session = "9999" + std::to_string(trials) + "-quit";
        const pid_t app = startApp(name + "-app");
        ASSERT_TRUE(list()) << output(name + "-app", ".err");
        const pid_t waiting = hook(name, session);
        ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output(name + "-app", ".err");
        const auto decided = client({"approve", "--session", session.substr(0, 5)});
        ::kill(app, SIGTERM);
        // The approval was accepted before the quit.
        ASSERT_EQ(decided.out, "{\"ok\":true}\n");
        const auto appExit = finish(app);
        ASSERT_TRUE(appExit && !appExit->signalled && appExit->status == 0) << output(name + "-app", ".err");
        ASSERT_TRUE(finish(waiting));
        ASSERT_EQ(behaviour(output(name)), "allow");
        ++trials;
        // A decision missing from the timeline counts as lost. The statistics must equal the
        // decisions that were recorded.
        lost += recordedAllow(session) ? 0 : 1;
        EXPECT_EQ(approvedCount(), trials - lost) << "the statistics count every decision";
    }
    EXPECT_EQ(lost, 0) << "of " << trials << " decisions";
}

// Three decisions, then SIGKILL. The next start must record each decision once, and the start
// after it must add nothing.
TEST_F(AppEndToEndTest, DecisionsAnsweredJustBeforeAKillAreRecordedOnceAtTheNextStart)
{
    const fs::path data = home() / ".corvelle" / "data";
    // Totals of approved and denied over every day of every stats file.
    const auto counts = [&] {
        std::map<std::string, std::int64_t> total;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("stats-") || !name.ends_with(".json"))
                continue;
            const auto month = parseJson(readFile(entry.path()).value_or(""));
            if (!month || !month->is_object())
                continue;
            for (const auto& [day, dayCounts] : month->items())
                for (const char* counter : {"approved", "denied"})
                    total[counter] += dayCounts.value(counter, std::int64_t{0});
        }
        return total;
    };
    // Each session's final decision records, as the timeline file holds them.
    const auto recorded = [&](const std::string& session) {
        // Collects the outcome of each approvalDecision entry for this session; exactly one is
        // expected.
        std::vector<std::string> outcomes;
        const auto timeline = parseJson(readFile(data / "activity-timeline.json").value_or(""));
        if (!timeline || !timeline->contains("entries"))
            return outcomes;
        for (const auto& entry : (*timeline)["entries"])
            if (entry.value("sessionID", "") == session && entry.value("kind", "") == "approvalDecision")
                outcomes.push_back(entry.value("outcome", ""));
        return outcomes;
    };

    const pid_t app = startApp("first");
    ASSERT_TRUE(list()) << output("first", ".err");
    // Decided on the socket's own thread, the last one just before the kill.
    struct Decision
    {
        std::string session;
        const char* action;
        const char* outcome;
    };
    const std::vector<Decision> decisions = {{"5551aaaa-kill", "approve", "allow"},
                                             {"5552bbbb-kill", "deny", "deny"},
                                             {"5553cccc-kill", "approve", "allow"}};
    for (const auto& d : decisions) {
        SCOPED_TRACE(d.session);
        const pid_t waiting = hook(d.session, d.session);
        ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("first", ".err");
        EXPECT_EQ(client({d.action, "--session", d.session.substr(0, 4)}).out, "{\"ok\":true}\n");
        ASSERT_TRUE(finish(waiting));
        ASSERT_EQ(behaviour(output(d.session)), d.outcome);
    }
    ::kill(app, SIGKILL);
    ASSERT_TRUE(finish(app));

    // Two starts after it: the first puts back what the kill cost, the second adds nothing.
    for (const char* run : {"second", "third"}) {
        SCOPED_TRACE(run);
        const pid_t again = startApp(run);
        ASSERT_TRUE(list()) << output(run, ".err");
        for (const auto& d : decisions)
            EXPECT_EQ(recorded(d.session), std::vector<std::string>{d.outcome}) << d.session;
        // Two approvals and one denial, the same after the second start as after the first.
        const std::map<std::string, std::int64_t> expected = {{"approved", 2}, {"denied", 1}};
        EXPECT_EQ(counts(), expected);
        ::kill(again, SIGTERM);
        const auto exit = finish(again);
        ASSERT_TRUE(exit && !exit->signalled && exit->status == 0) << output(run, ".err");
    }
}

// A FIFO with no reader in place of the decisions journal must hold back neither the answer nor
// the quit.
TEST_F(AppEndToEndTest, ANamedPipeForTheJournalHoldsNoAnswerBackAndNoStop)
{
    // Anything running as the user, an agent's command included, can put one there.
    const fs::path data = home() / ".corvelle" / "data";
    fs::create_directories(data);
    // Opening a FIFO for writing blocks until a reader comes, unless it is opened non-blocking.
    ASSERT_EQ(::mkfifo((data / "decisions.journal").c_str(), 0600), 0);
    const pid_t app = startApp();
    ASSERT_TRUE(list()) << output("app", ".err");

    const std::string session = "7777aaaa-pipe";
    const pid_t waiting = hook("pipe", session);
    ASSERT_TRUE(waitUntil([&] { return pendingCount() == 1; })) << output("app", ".err");
    // A journal that waits holds the answer for ever; a quiet machine answers in a fraction of a
    // second (recorded), and the limits leave a busy one room.
    const auto approved = std::chrono::steady_clock::now();
    EXPECT_EQ(client({"approve", "--session", session.substr(0, 4)}).out, "{\"ok\":true}\n");
    const auto answered = finish(waiting, 10s);
    ASSERT_TRUE(answered) << "no answer within 10 s of approve";
    // The time from approve to the hook's exit, kept in the test's report.
    RecordProperty("answerMs",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                        - approved)
                                      .count()));
    EXPECT_EQ(behaviour(output("pipe")), "allow");
    // Said where the user looks (the panel's and the tray's line come from the same record)
    // and in the log.
    EXPECT_TRUE(waitUntil([&] {
        return output("app", ".err").find("decisions not journaled in " + (data / "decisions.journal").string())
               != std::string::npos;
    })) << output("app", ".err");
    // The FIFO is left as it was, not replaced by a file.
    EXPECT_TRUE(fs::is_fifo(data / "decisions.journal")) << "not replaced";

    const auto stopped = std::chrono::steady_clock::now();
    ::kill(app, SIGTERM);
    // 30 s bounds the quit, and its time is recorded too.
    const auto exit = finish(app, 30s);
    ASSERT_TRUE(exit) << "still running 30 s after SIGTERM";
    RecordProperty(
        "stopMs",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped).count()));
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->status, 0) << output("app", ".err");
}
