#pragma once

// A private D-Bus session bus with fake MPRIS players (tests/nowplaying/FakeMprisPlayer.py), and
// runs of the now-playing library through Perl as the application runs it. The including test
// defines CVNP_LIBRARY, CVNP_SCRIPT and CVNP_FAKE_PLAYER.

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

namespace cvnp_test
{

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

inline const char* const kPerl = "/usr/bin/perl";
// Debian's interpreter, which has the python3-dbus and python3-gi packages.
inline const char* const kPython = "/usr/bin/python3";
inline const char* const kDBusDaemon = "/usr/bin/dbus-daemon";

inline double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

inline std::vector<std::string> inheritedEnvironment()
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        env.emplace_back(*entry);
    return env;
}

/// Starts a program by absolute path; `stdoutFd`/`stderrFd` of -1 leave the test's own.
inline pid_t
spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stdoutFd, int stderrFd)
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
    /// Standard error, where the run asked for it.
    std::string errors;
    int exitCode = -1;
    double seconds = 0;
};

/// Runs a program to its end and collects its standard output; standard error goes to
/// `stderrFd`, or the test's own with -1.
inline Finished runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stderrFd = -1)
{
    Finished result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return result;
    SteadyClock::time_point start = SteadyClock::now();
    pid_t pid = spawn(argv, env, fds[1], stderrFd);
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

inline bool waitForFile(const fs::path& path, double seconds)
{
    SteadyClock::time_point start = SteadyClock::now();
    while (!fs::exists(path)) {
        if (secondsSince(start) > seconds)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeBytes(const fs::path& path, const std::string& bytes)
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
    /// runtime folder that holds it; its standard error is collected.
    Finished command(std::optional<std::string> number, std::vector<std::string> env = {}) const
    {
        if (number)
            env.push_back("CV_CMD=" + *number);
        env.push_back("XDG_RUNTIME_DIR=" + m_dir.string());
        const fs::path errors = m_dir / "command.err";
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Finished result = runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_cmd"}, env, fd);
        if (fd >= 0)
            ::close(fd);
        result.errors = readText(errors);
        return result;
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

} // namespace cvnp_test
