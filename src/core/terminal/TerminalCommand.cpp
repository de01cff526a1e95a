#include "core/terminal/TerminalCommand.h"

#include "core/base/UniqueFd.h"
#include "core/base/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvelle
{
namespace
{

using Clock = std::chrono::steady_clock;

constexpr auto kKillGrace = std::chrono::milliseconds(50);
// Far beyond any real limit; keeps the deadline arithmetic away from overflow.
constexpr double kLongestTimeoutSeconds = 1e9;

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Signals through the pidfd when there is one, so a recycled pid is never hit. Without a pidfd the
// plain pid is still ours: it cannot be reused before we reap it.
void signalChild(pid_t pid, int pidfd, int signal)
{
    if (pidfd >= 0 && ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0)
        return;
    if (pidfd < 0)
        ::kill(pid, signal);
}

// A write into a pipe whose reader is gone raises SIGPIPE in the writing thread. The worker keeps
// SIGPIPE blocked and swallows the one a failed write left pending, so the application never sees it.
void drainPendingSigpipe()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    const timespec zero{};
    while (::sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
}

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> result;
    std::string path = "/usr/bin:/bin";
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        if (variable.starts_with("PATH="))
            path = std::string(variable.substr(5));
        else
            result.emplace_back(variable);
    }
    // Terminal tools live in the package managers' folders, which a GUI-started process lacks.
    result.push_back("PATH=" + path + ":/opt/homebrew/bin:/usr/local/bin");
    return result;
}

std::vector<char*> pointerList(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

struct SpawnSetup
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    ~SpawnSetup()
    {
        if (actionsReady)
            posix_spawn_file_actions_destroy(&actions);
        if (attributesReady)
            posix_spawnattr_destroy(&attributes);
    }
};

bool prepareSpawn(SpawnSetup& setup, int inputReadEnd)
{
    if (posix_spawn_file_actions_init(&setup.actions) != 0)
        return false;
    setup.actionsReady = true;
    if (posix_spawnattr_init(&setup.attributes) != 0)
        return false;
    setup.attributesReady = true;

    auto* actions = &setup.actions;
    const int stdinResult = inputReadEnd >= 0
                                ? posix_spawn_file_actions_adddup2(actions, inputReadEnd, STDIN_FILENO)
                                : posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdinResult != 0 || posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0
        || posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO) != 0
        // Nothing of ours leaks into the child, even descriptors someone opened without close-on-exec.
        || posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) != 0)
        return false;

    // The worker thread blocks SIGPIPE and the application may ignore it: the child starts clean.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(&setup.attributes, &none) == 0
           && posix_spawnattr_setsigdefault(&setup.attributes, &all) == 0
           && posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

bool exitedCleanly(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Ends a child that overran or could not be fed: SIGTERM, then SIGKILL once the grace period is over.
void terminateChild(pid_t pid, int pidfd)
{
    signalChild(pid, pidfd, SIGTERM);
    if (pidfd >= 0) {
        pollfd exited{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&exited, 1, static_cast<int>(kKillGrace.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0)
            signalChild(pid, pidfd, SIGKILL);
    } else {
        std::this_thread::sleep_for(kKillGrace);
        signalChild(pid, pidfd, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

int pollTimeoutMs(Clock::time_point deadline)
{
    const auto remaining = deadline - Clock::now();
    if (remaining <= Clock::duration::zero())
        return 0;
    // Round up so the loop does not spin through the last fraction of a millisecond.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

bool runOne(const TerminalCommand::Command& command,
            double timeoutSeconds,
            const std::optional<std::string>& input,
            std::vector<std::string>& environment)
{
    if (command.empty())
        return false;

    UniqueFd inputRead;
    UniqueFd inputWrite;
    if (input) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        inputRead.reset(fds[0]);
        inputWrite.reset(fds[1]);
        // The writer shares one loop with the exit watch, so its end must never block.
        const int flags = ::fcntl(inputWrite.get(), F_GETFL);
        if (flags < 0 || ::fcntl(inputWrite.get(), F_SETFL, flags | O_NONBLOCK) != 0)
            return false;
    }

    SpawnSetup setup;
    if (!prepareSpawn(setup, inputRead.get()))
        return false;

    std::vector<std::string> arguments = command;
    auto argv = pointerList(arguments);
    auto envp = pointerList(environment);
    pid_t pid = -1;
    if (::posix_spawn(&pid, command.front().c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0)
        return false;
    const auto deadline = Clock::now()
                          + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::min(timeoutSeconds, kLongestTimeoutSeconds)));
    inputRead.reset();
    UniqueFd pidfd(openPidfd(pid));

    std::string_view unwritten = input ? std::string_view(*input) : std::string_view();
    if (inputWrite.valid() && unwritten.empty())
        inputWrite.reset();

    for (;;) {
        pollfd watched[2];
        nfds_t count = 0;
        if (pidfd.valid())
            watched[count++] = {pidfd.get(), POLLIN, 0};
        if (inputWrite.valid())
            watched[count++] = {inputWrite.get(), POLLOUT, 0};

        int timeoutMs = pollTimeoutMs(deadline);
        if (!pidfd.valid()) {
            // Without a pidfd the exit is found by polling the child's state now and then.
            int status = 0;
            const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
            if (reaped == pid)
                return exitedCleanly(status);
            timeoutMs = std::min(timeoutMs, 5);
        }
        if (timeoutMs == 0 && Clock::now() >= deadline)
            break;

        const int ready = ::poll(watched, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }

        // An exit seen in the same round as a failed write wins: the exit status decides.
        if (pidfd.valid() && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0) {
                if (errno != EINTR)
                    return false;
            }
            return exitedCleanly(status);
        }

        if (inputWrite.valid()) {
            const auto& writer = watched[count - 1];
            if (writer.revents & (POLLOUT | POLLERR | POLLHUP)) {
                const ssize_t written = ::write(inputWrite.get(), unwritten.data(), unwritten.size());
                if (written > 0) {
                    unwritten.remove_prefix(static_cast<std::size_t>(written));
                    if (unwritten.empty())
                        inputWrite.reset();
                } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                    drainPendingSigpipe();
                    break;
                }
            }
        }
    }

    // Over the time limit, or the input could not be delivered: the run has failed whatever the child does now.
    inputWrite.reset();
    terminateChild(pid, pidfd.get());
    return false;
}

bool argumentsAcceptable(const std::vector<TerminalCommand::Command>& commands,
                         double timeoutSeconds,
                         const std::optional<std::string>& input)
{
    if (!std::isfinite(timeoutSeconds) || timeoutSeconds <= 0)
        return false;
    return !input || commands.size() == 1;
}

bool runSequence(const std::vector<TerminalCommand::Command>& commands,
                 double timeoutSeconds,
                 const std::optional<std::string>& input)
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);

    if (commands.empty())
        return false;
    auto environment = childEnvironment();
    for (const auto& command : commands) {
        if (!runOne(command, timeoutSeconds, input, environment))
            return false;
    }
    return true;
}

// One shell word: single quotes, each inner quote written '\''.
std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

} // namespace

bool TerminalCommand::run(const std::vector<Command>& commands,
                          double timeoutSeconds,
                          const std::optional<std::string>& input)
{
    if (!argumentsAcceptable(commands, timeoutSeconds, input))
        return false;
    bool result = false;
    try {
        // A thread of its own keeps the caller's signal mask untouched.
        std::thread worker([&] { result = runSequence(commands, timeoutSeconds, input); });
        worker.join();
    } catch (const std::system_error&) {
        return false;
    }
    return result;
}

void TerminalCommand::run(std::vector<Command> commands,
                          double timeoutSeconds,
                          std::optional<std::string> input,
                          Completion done)
{
    if (!done)
        return;
    const bool acceptable = argumentsAcceptable(commands, timeoutSeconds, input);
    try {
        std::thread([commands = std::move(commands), timeoutSeconds, input = std::move(input), done, acceptable] {
            done(acceptable && runSequence(commands, timeoutSeconds, input));
        }).detach();
    } catch (const std::system_error&) {
        done(false);
    }
}

std::optional<std::string> TerminalCommand::resume(std::string_view source, std::string_view id, std::string_view cwd)
{
    std::string_view resumeCommand;
    if (source == "claude")
        resumeCommand = "claude --resume";
    else if (source == "codex")
        resumeCommand = "codex resume";
    else
        return std::nullopt;

    // The line is run by a shell in a new terminal tab: quoting covers everything but control
    // characters, which could still end the line or confuse the terminal.
    if (id.empty() || id.front() == '-' || !cwd.starts_with('/') || hasControlCharacter(id) || hasControlCharacter(cwd))
        return std::nullopt;

    return "cd " + shellQuoted(cwd) + " && " + std::string(resumeCommand) + " " + shellQuoted(id);
}

std::optional<std::string> TerminalCommand::diff(std::string_view cwd)
{
    if (!cwd.starts_with('/') || hasControlCharacter(cwd))
        return std::nullopt;
    return "cd " + shellQuoted(cwd) + " && git diff HEAD";
}

bool TerminalCommand::validTTY(std::string_view name)
{
    if (name.starts_with("/dev/"))
        name.remove_prefix(5);
    if (name.size() <= 3 || !name.starts_with("tty"))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

} // namespace corvelle
