#include "core/terminal/ProcessRunner.h"

#include "core/base/Log.h"
#include "core/base/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string_view>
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

// Set at launch, read by every thread that starts a child.
std::mutex g_withheldLock;
// Never destroyed: a file thread may start a child while the process exits.
auto* const g_withheld = new std::vector<std::string>; // guarded by g_withheldLock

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

// A write into a pipe whose reader is gone raises SIGPIPE in the writing thread. Callers that feed
// input keep SIGPIPE blocked; the one a failed write left pending is swallowed here.
void drainPendingSigpipe()
{
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    const timespec zero{};
    while (::sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
    }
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

// Moves a descriptor above the standard three, so the child's redirections cannot clash with it
// in a process that started with one of them closed.
UniqueFd aboveStandard(UniqueFd fd)
{
    if (!fd.valid() || fd.get() > STDERR_FILENO)
        return fd;
    return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// A pipe with both ends above the standard descriptors and closed on exec.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd = aboveStandard(UniqueFd(fds[0]));
    writeEnd = aboveStandard(UniqueFd(fds[1]));
    return readEnd.valid() && writeEnd.valid();
}

bool makeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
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

// Standard input from `inputReadEnd` or /dev/null, standard output into `outputWriteEnd` and
// standard error into `errorWriteEnd`, or each to /dev/null; nothing else of ours; every signal at
// its default; `folder` as the working folder when given.
bool prepareSpawn(SpawnSetup& setup,
                  int inputReadEnd,
                  int outputWriteEnd,
                  int errorWriteEnd = -1,
                  const std::optional<std::filesystem::path>& folder = std::nullopt)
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
    const int stdoutResult = outputWriteEnd >= 0
                                 ? posix_spawn_file_actions_adddup2(actions, outputWriteEnd, STDOUT_FILENO)
                                 : posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int stderrResult = errorWriteEnd >= 0
                                 ? posix_spawn_file_actions_adddup2(actions, errorWriteEnd, STDERR_FILENO)
                                 : posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (stdinResult != 0 || stdoutResult != 0 || stderrResult != 0
        || (folder && posix_spawn_file_actions_addchdir_np(actions, folder->c_str()) != 0)
        // Nothing of ours leaks into the child, even descriptors someone opened without close-on-exec.
        || posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1) != 0)
        return false;

    // The caller may block SIGPIPE and the application may ignore it: the child starts clean.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    return posix_spawnattr_setsigmask(&setup.attributes, &none) == 0
           && posix_spawnattr_setsigdefault(&setup.attributes, &all) == 0
           && posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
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

// Reaps the child; false when it cannot be waited for.
bool reap(pid_t pid, int& status)
{
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

bool ProcessRunner::Outcome::succeeded() const
{
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

namespace
{

// A child started by `run`, and our ends of its pipes while they are open.
struct RunningChild
{
    pid_t pid = -1;
    UniqueFd pidfd;
    /// Our end of its standard input, open while input remains to be written.
    UniqueFd input;
    std::string_view unwritten;
    /// Our ends of its standard output and error, open while collected and not yet closed.
    UniqueFd output;
    UniqueFd errors;
    bool reaped = false;

    /// Done once the child has ended and what it writes, when collected, has closed.
    bool done() const
    {
        return reaped && !output.valid() && !errors.valid();
    }
};

Clock::time_point deadlineAfter(double seconds)
{
    return Clock::now()
           + std::chrono::duration_cast<Clock::duration>(
               std::chrono::duration<double>(std::clamp(seconds, 0.0, kLongestTimeoutSeconds)));
}

// Starts the child with its pipes; none when a pipe or the start fails. Our copies of the child's
// ends are closed once it runs.
std::optional<RunningChild> spawnChild(const std::vector<std::string>& command, const ProcessRunner::Options& options)
{
    UniqueFd inputRead;
    UniqueFd inputWrite;
    if (options.input) {
        // The writer shares one loop with the exit watch, so its end must never block.
        if (!makePipe(inputRead, inputWrite) || !makeNonBlocking(inputWrite.get()))
            return std::nullopt;
    }
    UniqueFd outputRead;
    UniqueFd outputWrite;
    if (options.captureOutput && !makePipe(outputRead, outputWrite))
        return std::nullopt;
    UniqueFd errorRead;
    UniqueFd errorWrite;
    if (options.captureErrors && !makePipe(errorRead, errorWrite))
        return std::nullopt;

    SpawnSetup setup;
    if (!prepareSpawn(setup, inputRead.get(), outputWrite.get(), errorWrite.get()))
        return std::nullopt;

    std::vector<std::string> arguments = command;
    auto argv = pointerList(arguments);
    std::vector<std::string> environment =
        options.environment ? *options.environment : ProcessRunner::childEnvironment();
    auto envp = pointerList(environment);
    RunningChild child;
    if (::posix_spawn(&child.pid, command.front().c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data())
        != 0)
        return std::nullopt;
    child.pidfd = UniqueFd(openPidfd(child.pid));
    child.output = std::move(outputRead);
    child.errors = std::move(errorRead);
    if (options.input && !options.input->empty()) {
        child.input = std::move(inputWrite);
        child.unwritten = *options.input;
    }
    return child;
}

// What one round of waiting on the child came to.
enum class Round
{
    goOn,
    /// Over the time limit, or the input could not be delivered: the run has failed.
    stop,
    /// The child ended but cannot be waited for; nothing more can be done.
    lost,
};

// Reads what the child wrote into one of its pipes, if anything; closes our end at its end or on
// an error.
void readFrom(UniqueFd& pipe, std::string& into)
{
    char buffer[16384];
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n > 0)
        into.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        pipe.reset();
}

// Writes what the pipe takes of the input; false when the child can no longer be fed.
bool writeInput(RunningChild& child)
{
    const ssize_t written = ::write(child.input.get(), child.unwritten.data(), child.unwritten.size());
    if (written > 0) {
        child.unwritten.remove_prefix(static_cast<std::size_t>(written));
        if (child.unwritten.empty())
            child.input.reset();
        return true;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) {
        drainPendingSigpipe();
        return false;
    }
    return true;
}

// Waits, until the deadline at most, for the child's exit, room for its input or what it writes,
// and handles what came.
Round waitRound(RunningChild& child, Clock::time_point deadline, ProcessRunner::Outcome& outcome)
{
    pollfd watched[4];
    nfds_t count = 0;
    int exitSlot = -1;
    int inputSlot = -1;
    int outputSlot = -1;
    int errorSlot = -1;
    if (!child.reaped && child.pidfd.valid()) {
        exitSlot = static_cast<int>(count);
        watched[count++] = {child.pidfd.get(), POLLIN, 0};
    }
    if (child.input.valid()) {
        inputSlot = static_cast<int>(count);
        watched[count++] = {child.input.get(), POLLOUT, 0};
    }
    if (child.output.valid()) {
        outputSlot = static_cast<int>(count);
        watched[count++] = {child.output.get(), POLLIN, 0};
    }
    if (child.errors.valid()) {
        errorSlot = static_cast<int>(count);
        watched[count++] = {child.errors.get(), POLLIN, 0};
    }

    int timeoutMs = pollTimeoutMs(deadline);
    if (!child.reaped && !child.pidfd.valid()) {
        // Without a pidfd the exit is found by polling the child's state now and then.
        if (::waitpid(child.pid, &outcome.status, WNOHANG) == child.pid) {
            child.reaped = true;
            return Round::goOn;
        }
        timeoutMs = std::min(timeoutMs, 5);
    }
    if (timeoutMs == 0 && Clock::now() >= deadline)
        return Round::stop;

    const int ready = ::poll(watched, count, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? Round::goOn : Round::stop;

    if (outputSlot >= 0 && (watched[outputSlot].revents & (POLLIN | POLLHUP | POLLERR)))
        readFrom(child.output, outcome.output);
    if (errorSlot >= 0 && (watched[errorSlot].revents & (POLLIN | POLLHUP | POLLERR)))
        readFrom(child.errors, outcome.errors);

    // An exit seen in the same round as a failed write wins: the exit status decides.
    if (exitSlot >= 0 && (watched[exitSlot].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (!reap(child.pid, outcome.status))
            return Round::lost;
        child.reaped = true;
        child.input.reset();
        return Round::goOn;
    }

    if (inputSlot >= 0 && (watched[inputSlot].revents & (POLLOUT | POLLERR | POLLHUP)) && !writeInput(child))
        return Round::stop;
    return Round::goOn;
}

} // namespace

ProcessRunner::Outcome ProcessRunner::run(const std::vector<std::string>& command, const Options& options)
{
    Outcome outcome;
    if (command.empty())
        return outcome;
    std::optional<RunningChild> child = spawnChild(command, options);
    if (!child)
        return outcome;
    outcome.started = true;
    const auto deadline = deadlineAfter(options.timeoutSeconds);

    for (;;) {
        if (child->done()) {
            outcome.finished = true;
            return outcome;
        }
        const Round round = waitRound(*child, deadline, outcome);
        if (round == Round::lost)
            return outcome;
        if (round == Round::stop)
            break;
    }

    // The run has failed whatever the child does now.
    child->input.reset();
    child->output.reset();
    child->errors.reset();
    if (!child->reaped)
        terminateChild(child->pid, child->pidfd.get());
    return outcome;
}

namespace
{

// Reaps `pid` on a thread of its own; logs when no thread can be made.
void reapLater(pid_t pid, const std::string& program)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        logLine(program + " started, but it cannot be waited for: " + error.what());
    }
}

} // namespace

std::optional<int>
ProcessRunner::startWatched(const std::vector<std::string>& command, double settleSeconds, bool* started)
{
    if (started)
        *started = false;
    if (command.empty())
        return std::nullopt;
    SpawnSetup setup;
    if (!prepareSpawn(setup, -1, -1))
        return std::nullopt;
    std::vector<std::string> arguments = command;
    auto argv = pointerList(arguments);
    std::vector<std::string> environment = ProcessRunner::childEnvironment();
    auto envp = pointerList(environment);
    pid_t pid = -1;
    if (::posix_spawn(&pid, command.front().c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0)
        return std::nullopt;
    if (started)
        *started = true;
    const auto deadline = deadlineAfter(settleSeconds);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (Clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reapLater(pid, command.front());
    return std::nullopt;
}

bool ProcessRunner::start(const std::vector<std::string>& command, const std::optional<std::filesystem::path>& folder)
{
    if (command.empty())
        return false;
    SpawnSetup setup;
    if (!prepareSpawn(setup, -1, -1, -1, folder))
        return false;
    std::vector<std::string> arguments = command;
    auto argv = pointerList(arguments);
    std::vector<std::string> environment = ProcessRunner::childEnvironment();
    auto envp = pointerList(environment);
    pid_t pid = -1;
    if (::posix_spawn(&pid, command.front().c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data()) != 0)
        return false;
    // Often called on the GUI thread: a thread that cannot be made must not end the application.
    // The program still runs; it is then reaped only when the application ends.
    reapLater(pid, command.front());
    return true;
}

std::optional<ProcessRunner::Streaming> ProcessRunner::startStreaming(const std::vector<std::string>& command)
{
    if (command.empty())
        return std::nullopt;
    Options options;
    options.captureOutput = true;
    auto child = spawnChild(command, options);
    if (!child)
        return std::nullopt;
    Streaming streaming;
    streaming.pid = child->pid;
    streaming.pidfd = std::move(child->pidfd);
    streaming.output = std::move(child->output);
    return streaming;
}

void ProcessRunner::finish(Streaming& child)
{
    if (child.pid <= 0)
        return;
    child.output.reset();
    terminateChild(child.pid, child.pidfd.get());
    child.pidfd.reset();
    child.pid = -1;
}

void ProcessRunner::withholdFromChildren(std::vector<std::string> names)
{
    const std::lock_guard guard(g_withheldLock);
    *g_withheld = std::move(names);
}

std::vector<std::string> ProcessRunner::childEnvironment()
{
    std::vector<std::string> withheld;
    {
        const std::lock_guard guard(g_withheldLock);
        withheld = *g_withheld;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (std::find(withheld.begin(), withheld.end(), name) == withheld.end())
            environment.emplace_back(variable);
    }
    return environment;
}

} // namespace corvelle
