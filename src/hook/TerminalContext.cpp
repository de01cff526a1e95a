#include "hook/TerminalContext.h"

#include "core/base/FileIO.h"
#include "core/terminal/TerminalDetector.h"
#include "core/base/Text.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace corvelle::TerminalContext
{
namespace
{

using Clock = std::chrono::steady_clock;

constexpr const char* kGit = "/usr/bin/git";
constexpr int kAncestryLimit = 8;
// A branch name is a path: no real HEAD is longer.
constexpr std::size_t kGitHeadLimit = 4096;
constexpr std::size_t kTTYSearchDepth = 6;

// Git run on behalf of a hook must neither take the index lock from under the agent nor start a
// file-system monitor the repository's configuration names.
std::vector<std::string> gitArguments(const std::string& folder, std::initializer_list<const char*> command)
{
    std::vector<std::string> arguments = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", folder};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

// Moves a descriptor above the standard three so that the child's redirections cannot clash with it.
int aboveStandard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool waitUntil(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void stop(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (waitUntil(pid, Clock::now() + std::chrono::milliseconds(50)))
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::int64_t decimalOrZero(std::string_view field)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return 0;
    return value;
}

std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const auto at = text.find(separator);
        const auto piece = text.substr(0, at);
        if (!piece.empty())
            pieces.push_back(piece);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

} // namespace

std::optional<std::string>
shell(const std::string& program, const std::vector<std::string>& arguments, double timeoutSeconds)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const int readEnd = aboveStandard(fds[0]);
    const int writeEnd = aboveStandard(fds[1]);
    if (readEnd < 0 || writeEnd < 0) {
        if (readEnd >= 0)
            ::close(readEnd);
        if (writeEnd >= 0)
            ::close(writeEnd);
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(writeEnd);
    if (spawned != 0) {
        ::close(readEnd);
        return std::nullopt;
    }

    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    std::string output;
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd waiting{readEnd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[16384];
        const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(readEnd);
    if (timedOut || !waitUntil(pid, deadline)) {
        stop(pid);
        return std::nullopt;
    }
    if (!isValidUtf8(output))
        return std::nullopt;
    return trimWhitespace(output);
}

GitState gitInfo(const std::optional<std::string>& folder)
{
    if (!folder)
        return {};
    // Only the top folder of a repository with a ".git" folder counts; a subfolder or a linked
    // work tree (".git" is a file) gets no git state.
    // Refused unless a regular file: a named pipe there would hold the hook, and the agent with it.
    const auto head = readFile(*folder + "/.git/HEAD", kGitHeadLimit);
    if (!head || !isValidUtf8(*head))
        return {};
    GitState state;
    constexpr std::string_view kBranchPrefix = "ref: refs/heads/";
    if (std::string_view(*head).substr(0, kBranchPrefix.size()) == kBranchPrefix)
        state.branch = trimWhitespace(std::string_view(*head).substr(kBranchPrefix.size()));
    else
        state.branch = graphemePrefix(*head, 8);
    const auto status = shell(kGit, gitArguments(*folder, {"status", "--porcelain", "--untracked-files=no"}));
    if (status)
        state.dirty = !status->empty();
    return state;
}

std::optional<std::vector<std::int64_t>> diffStat(const std::optional<std::string>& folder)
{
    if (!folder)
        return std::nullopt;
    struct stat st
    {
    };
    if (::stat((*folder + "/.git").c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return std::nullopt;
    const auto output = shell(kGit, gitArguments(*folder, {"diff", "--numstat", "HEAD"}));
    if (!output)
        return std::nullopt;
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const auto line : splitSkippingEmpty(*output, '\n')) {
        const auto fields = splitSkippingEmpty(line, '\t');
        if (fields.size() < 3)
            continue;
        ++files;
        // Binary files show "-" for both counts.
        added += decimalOrZero(fields[0]);
        removed += decimalOrZero(fields[1]);
    }
    if (files == 0)
        return std::nullopt;
    return std::vector<std::int64_t>{files, added, removed};
}

Terminal detectTerminal(const std::map<std::string, std::string>& environment)
{
    auto detection = TerminalDetector::detect(environment);
    Terminal terminal{std::move(detection.name), std::move(detection.meta)};
    if (terminal.name)
        return terminal;
    std::vector<std::string> paths;
    for (const auto& entry : ancestry())
        paths.push_back(entry.path);
    terminal.name = TerminalDetector::nameFromProcessList(paths);
    return terminal;
}

const std::vector<ProcessAncestry::Entry>& ancestry()
{
    static const std::vector<ProcessAncestry::Entry> entries =
        ProcessAncestry::walk(static_cast<std::int32_t>(::getppid()), kAncestryLimit);
    return entries;
}

std::optional<std::string> ttyName()
{
    const auto& entries = ancestry();
    for (std::size_t i = 0; i < entries.size() && i < kTTYSearchDepth; ++i) {
        if (entries[i].tty)
            return entries[i].tty;
    }
    return std::nullopt;
}

} // namespace corvelle::TerminalContext
