// Runs the built library exactly as the application does: /usr/bin/perl with nowplaying.pl,
// the library's path and the function name, against a private session bus with fake players.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

const char* const kPerl = "/usr/bin/perl";
// Debian's interpreter, which has the python3-dbus and python3-gi packages.
const char* const kPython = "/usr/bin/python3";
const char* const kDBusDaemon = "/usr/bin/dbus-daemon";

// The artwork bytes used throughout and their standard Base64.
const std::string kArtBytes("\x89PNG\r\n\x1a\n\0\xff", 10);
const char* const kArtBase64 = "iVBORw0KGgoA/w==";

// The library's own limits (2 s for an answer, 0.5 s for a command) plus room for starting the
// interpreter on a machine busy with other tests.
const double kAnswerSeconds = 3.0;
const double kCommandSeconds = 1.2;

double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

std::vector<std::string> inheritedEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    return env;
}

/// Starts a program by absolute path; `stdoutFd`/`stderrFd` of -1 leave the test's own.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd, int stderrFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envs;
    for (const std::string& entry : env)
        envs.push_back(const_cast<char*>(entry.c_str()));
    envs.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

/// A background program, ended (SIGTERM, then SIGKILL) when this goes away.
class Child
{
public:
    explicit Child(pid_t pid)
        : m_pid(pid)
    {
    }
    ~Child()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t m_pid;
};

struct Finished
{
    std::string output;
    int exitCode = -1;
    double seconds = 0;
};

/// Runs a program to its end and collects its standard output.
Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    Finished result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    SteadyClock::time_point start = SteadyClock::now();
    pid_t pid = spawn(argv, env, fds[1], -1);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return result;
    }
    char chunk[65536];
    for (;;) {
        pollfd readable = {fds[0], POLLIN, 0};
        if (poll(&readable, 1, 20000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        result.output.append(chunk, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = secondsSince(start);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

bool waitForFile(const fs::path& path, double seconds)
{
    SteadyClock::time_point start = SteadyClock::now();
    while (!fs::exists(path)) {
        if (secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

/// A temporary folder holding a private session bus at "<folder>/bus" and its fake players.
class TestBus
{
public:
    TestBus()
    {
        std::string pattern = (fs::temp_directory_path() / "cvnp-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        startDaemon();
    }
    ~TestBus()
    {
        m_players.clear();
        m_daemon.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    const fs::path& dir() const
    {
        return m_dir;
    }
    std::string address() const
    {
        return "unix:path=" + (m_dir / "bus").string();
    }
    bool running() const
    {
        return m_daemon != nullptr;
    }

    /// Starts a fake player owning "org.mpris.MediaPlayer2.<name>" and waits until it does.
    bool addPlayer(const std::string& name, const std::vector<std::string>& options)
    {
        fs::path ready = m_dir / (name + ".ready");
        std::vector<std::string> argv = {kPython,
                                         CVNP_FAKE_PLAYER,
                                         "--bus",
                                         address(),
                                         "--name",
                                         name,
                                         "--ready",
                                         ready.string(),
                                         "--log",
                                         log(name).string()};
        argv.insert(argv.end(), options.begin(), options.end());
        pid_t pid = spawn(argv, inheritedEnvironment(), -1, -1);
        if (pid < 0)
            return false;
        m_players.push_back(std::make_unique<Child>(pid));
        return waitForFile(ready, 30);
    }

    fs::path log(const std::string& player) const
    {
        return m_dir / (player + ".log");
    }
    std::string calls(const std::string& player) const
    {
        return readText(log(player));
    }

    /// cv_get with the bus address in the inherited environment, as the application runs it.
    Finished get(std::vector<std::string> env = {}) const
    {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address());
        env.push_back("PATH=/usr/bin:/bin");
        return runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_get"}, env);
    }

    /// cv_cmd with an environment of `CV_CMD` and, so that the library finds this bus, the
    /// runtime folder that holds it.
    Finished command(std::optional<std::string> number, std::vector<std::string> env = {}) const
    {
        if (number)
            env.push_back("CV_CMD=" + *number);
        env.push_back("XDG_RUNTIME_DIR=" + m_dir.string());
        return runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_cmd"}, env);
    }

private:
    void startDaemon()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        int errors = ::open((m_dir / "daemon.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        pid_t pid =
            spawn({kDBusDaemon, "--session", "--nofork", "--nopidfile", "--address=" + address(), "--print-address=1"},
                  inheritedEnvironment(),
                  fds[1],
                  errors);
        close(fds[1]);
        if (errors >= 0)
            close(errors);
        if (pid < 0) {
            close(fds[0]);
            return;
        }
        auto daemon = std::make_unique<Child>(pid);
        // The daemon prints its address once it listens.
        pollfd readable = {fds[0], POLLIN, 0};
        char line[512];
        bool listening = poll(&readable, 1, 10000) == 1 && read(fds[0], line, sizeof line) > 0;
        close(fds[0]);
        if (listening)
            m_daemon = std::move(daemon);
    }

    fs::path m_dir;
    std::unique_ptr<Child> m_daemon;
    std::vector<std::unique_ptr<Child>> m_players;
};

class NowPlayingLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(CVNP_LIBRARY));
        ASSERT_TRUE(fs::exists(CVNP_SCRIPT));
    }
};

TEST_F(NowPlayingLibrary, PlayingTrackWithArtworkGivesExactCompactJson)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    fs::path art = bus.dir() / "cover art.png";
    writeBytes(art, kArtBytes);
    ASSERT_TRUE(bus.addPlayer("alpha",
                              {"--status",
                               "Playing",
                               "--title",
                               "Se\xC3\xB1or \"Q\" \\ /\t1",
                               "--artist",
                               "Ana",
                               "--artist",
                               "Bo",
                               "--art-url",
                               "file://" + (bus.dir() / "cover%20art.png").string()}));

    Finished result = bus.get();

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(
        result.output,
        std::string("{\"title\":\"Se\xC3\xB1or \\\"Q\\\" \\\\ /\\t1\",\"artist\":\"Ana, Bo\",\"playing\":1,\"art\":\"")
            + kArtBase64 + "\"}");
}

struct TrackCase
{
    std::string name;
    std::vector<std::string> player;
    std::string expected;
};

TEST_F(NowPlayingLibrary, AnswerHoldsWhatThePlayerGives)
{
    const std::string folder = "@FOLDER@";
    const TrackCase cases[] = {
        {"paused track",
         {"--status", "Paused", "--title", "T", "--artist", "A"},
         "{\"title\":\"T\",\"artist\":\"A\",\"playing\":0}"},
        {"stopped player", {"--status", "Stopped", "--title", "T"}, "{\"title\":\"T\",\"playing\":0}"},
        {"artist as one text",
         {"--title", "T", "--artist-text", "Solo"},
         "{\"title\":\"T\",\"artist\":\"Solo\",\"playing\":1}"},
        {"no metadata", {}, "{\"playing\":1}"},
        {"art on localhost",
         {"--title", "T", "--art-url", "file://localhost" + folder + "/art.png"},
         std::string("{\"title\":\"T\",\"playing\":1,\"art\":\"") + kArtBase64 + "\"}"},
        {"art from the network",
         {"--title", "T", "--art-url", "http://127.0.0.1:9/art.png"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art file missing",
         {"--title", "T", "--art-url", "file://" + folder + "/gone.png"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art is a folder", {"--title", "T", "--art-url", "file://" + folder}, "{\"title\":\"T\",\"playing\":1}"},
        {"art is a pipe",
         {"--title", "T", "--art-url", "file://" + folder + "/pipe"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art too large",
         {"--title", "T", "--art-url", "file://" + folder + "/huge.png"},
         "{\"title\":\"T\",\"playing\":1}"},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        writeBytes(bus.dir() / "art.png", kArtBytes);
        writeBytes(bus.dir() / "huge.png", std::string(4 * 1024 * 1024 + 1, 'x'));
        ASSERT_EQ(mkfifo((bus.dir() / "pipe").c_str(), 0600), 0);
        std::vector<std::string> options = c.player;
        for (std::string& option : options) {
            size_t at = option.find(folder);
            if (at != std::string::npos)
                option.replace(at, folder.size(), bus.dir().string());
        }
        ASSERT_TRUE(bus.addPlayer("player", options));

        Finished result = bus.get();

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST_F(NowPlayingLibrary, ArtworkUpToTheLimitIsSent)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    std::string bytes(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    writeBytes(bus.dir() / "big.png", bytes);
    ASSERT_TRUE(bus.addPlayer("player", {"--title", "T", "--art-url", "file://" + (bus.dir() / "big.png").string()}));

    Finished result = bus.get();

    const std::string prefix = "{\"title\":\"T\",\"playing\":1,\"art\":\"";
    ASSERT_EQ(result.output.rfind(prefix, 0), 0u);
    EXPECT_EQ(result.output.size(), prefix.size() + (bytes.size() + 2) / 3 * 4 + 2);
    EXPECT_EQ(result.output.substr(result.output.size() - 2), "\"}");
}

struct Player
{
    std::string name;
    std::vector<std::string> options;
};

struct ChoiceCase
{
    std::string name;
    std::vector<Player> players;
    std::string expectedTitle;
};

TEST_F(NowPlayingLibrary, ShowsThePlayingPlayerElseTheFirstByName)
{
    const ChoiceCase cases[] = {
        {"playing one wins over an earlier paused one",
         {{"alpha", {"--status", "Paused", "--title", "A"}}, {"beta", {"--status", "Playing", "--title", "B"}}},
         "B"},
        {"first by name when none plays",
         {{"beta", {"--status", "Stopped", "--title", "B"}}, {"alpha", {"--status", "Paused", "--title", "A"}}},
         "A"},
        {"first playing one by name",
         {{"gamma", {"--status", "Playing", "--title", "C"}}, {"beta", {"--status", "Playing", "--title", "B"}}},
         "B"},
        {"a player that never answers does not hide the others",
         {{"alpha", {"--hang"}}, {"beta", {"--status", "Paused", "--title", "B"}}},
         "B"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        for (const Player& player : c.players)
            ASSERT_TRUE(bus.addPlayer(player.name, player.options));

        Finished result = bus.get();

        EXPECT_NE(result.output.find("\"title\":\"" + c.expectedTitle + "\""), std::string::npos) << result.output;
        EXPECT_LT(result.seconds, kAnswerSeconds);
    }
}

TEST_F(NowPlayingLibrary, WithoutAnAnswerGivesAnObjectWithinTheWait)
{
    struct Case
    {
        std::string name;
        std::vector<Player> players;
        std::string address; // empty: the test bus
        std::string expected;
    };
    const Case cases[] = {
        {"no player", {}, "", "{\"playing\":0}"},
        {"player never answers", {{"alpha", {"--hang", "--title", "A"}}}, "", "{}"},
        {"several players never answer",
         {{"a1", {"--hang"}}, {"a2", {"--hang"}}, {"a3", {"--hang"}}, {"a4", {"--hang"}}, {"a5", {"--hang"}}},
         "",
         "{}"},
        {"no bus", {}, "unix:path=/nonexistent/cvnp/bus", "{}"},
        {"bus that never answers", {}, "@SILENT@", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        for (const Player& player : c.players)
            ASSERT_TRUE(bus.addPlayer(player.name, player.options));
        // A socket that takes connections into its backlog and never speaks.
        int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(silent, 0);
        sockaddr_un where = {};
        where.sun_family = AF_UNIX;
        std::string silentPath = (bus.dir() / "silent").string();
        ASSERT_LT(silentPath.size(), sizeof where.sun_path);
        silentPath.copy(where.sun_path, silentPath.size());
        ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        ASSERT_EQ(listen(silent, 8), 0);

        std::string address = c.address.empty()         ? bus.address()
                              : c.address == "@SILENT@" ? "unix:path=" + silentPath
                                                        : c.address;
        Finished result =
            runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_get"}, {"DBUS_SESSION_BUS_ADDRESS=" + address});
        close(silent);

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_LT(result.seconds, kAnswerSeconds);
    }
}

TEST_F(NowPlayingLibrary, MissingDBusFunctionsGiveEmptyAnswerAndSendNothing)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(bus.addPlayer("alpha", {"--title", "A"}));
    const std::string fakeLibrary = std::string("LD_LIBRARY_PATH=") + CVNP_FAKE_DBUS_DIR;

    Finished got = bus.get({fakeLibrary});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "{}");

    Finished sent = bus.command("4", {fakeLibrary});
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_EQ(sent.output, "");
    EXPECT_EQ(bus.calls("alpha"), "");
}

struct CommandCase
{
    std::string name;
    std::optional<std::string> number;
    std::string expectedCalls;
};

TEST_F(NowPlayingLibrary, CommandNumberBecomesOnePlayerCall)
{
    const CommandCase cases[] = {
        {"toggle", "2", "PlayPause\n"},
        {"next", "4", "Next\n"},
        {"previous", "5", "Previous\n"},
        {"atoi reading", " +4 tracks", "Next\n"},
        {"not a number reads as 0", "next", "Play\n"},
        {"no such media command", "42", ""},
        {"unset sends nothing", std::nullopt, ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(bus.addPlayer("alpha", {"--status", "Playing", "--title", "A"}));

        Finished result = bus.command(c.number);

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_LT(result.seconds, kCommandSeconds);
        EXPECT_EQ(bus.calls("alpha"), c.expectedCalls);
    }
}

TEST_F(NowPlayingLibrary, CommandGoesToThePlayerThatIsPlaying)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(bus.addPlayer("alpha", {"--status", "Paused"}));
    ASSERT_TRUE(bus.addPlayer("beta", {"--status", "Playing"}));

    // Only CV_CMD and the bus address, which here comes from the standard variable.
    Finished result = runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_cmd"},
                               {"CV_CMD=4", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(bus.calls("beta"), "Next\n");
    EXPECT_EQ(bus.calls("alpha"), "");
}

TEST_F(NowPlayingLibrary, CommandToAPlayerThatNeverAnswersEndsWithinHalfASecond)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> player;
        std::string expectedCalls;
    };
    const Case cases[] = {
        {"command never answered", {"--hang-commands"}, "Next\n"},
        {"status never answered", {"--hang"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(bus.addPlayer("alpha", c.player));

        Finished result = bus.command("4");

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_LT(result.seconds, kCommandSeconds);
        EXPECT_EQ(bus.calls("alpha"), c.expectedCalls);
    }
}

} // namespace
