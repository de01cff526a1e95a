#include "app/launch/SingleInstance.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"
#include "platform/AppLayout.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr milliseconds kPollStep{20};
// The file was replaced between opening and locking it; try the new one, but not for ever.
constexpr int kOpenAttempts = 4;

std::string errnoText(int code)
{
    return std::strerror(code);
}

std::optional<long> parseNumber(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The process id the holder wrote; absent while it is still being written.
std::optional<pid_t> recordedPid(int fd)
{
    char buffer[32];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return std::nullopt;
    const auto value = parseNumber(trimWhitespace(std::string(buffer, static_cast<std::size_t>(n))));
    if (!value || *value <= 1 || *value > INT32_MAX)
        return std::nullopt;
    return static_cast<pid_t>(*value);
}

// A descriptor that keeps naming this one process, so the checks and the signal cannot be split
// by the id being reused; -1 where the kernel has none.
int openProcess(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool signalProcess(int pidfd, pid_t pid, int signal)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    return ::kill(pid, signal) == 0;
}

bool hasExited(int pidfd, pid_t pid)
{
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        return ::poll(&entry, 1, 0) > 0;
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether one of the process's descriptors is the file (device and inode) with our lock on it.
// The kernel lists, per descriptor, the locks held through it.
bool holdsLockOn(pid_t pid, const struct stat& file)
{
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    DIR* folder = ::opendir((proc / "fd").c_str());
    if (!folder)
        return false;
    bool holds = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st = {};
        if (::stat((proc / "fd" / name).c_str(), &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino)
            continue;
        std::istringstream info(readFile(proc / "fdinfo" / name).value_or(""));
        for (std::string line; std::getline(info, line);) {
            if (line.starts_with("lock:") && line.find(" FLOCK ") != std::string::npos
                && line.find(" WRITE ") != std::string::npos) {
                holds = true;
                break;
            }
        }
        if (holds)
            break;
    }
    ::closedir(folder);
    return holds;
}

// Both the real and the effective user are ours.
bool runsAsThisUser(pid_t pid)
{
    std::istringstream status(readFile(fs::path("/proc") / std::to_string(pid) / "status").value_or(""));
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:"))
            continue;
        std::istringstream ids(line.substr(4));
        long real = -1;
        long effective = -1;
        ids >> real >> effective;
        return real == static_cast<long>(::getuid()) && effective == static_cast<long>(::getuid());
    }
    return false;
}

fs::path executableOf(pid_t pid)
{
    std::error_code ec;
    std::string target = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec).string();
    if (ec)
        return {};
    // A program rebuilt or reinstalled since it started shows its old path marked as deleted.
    if (target.size() > kDeletedSuffix.size() && target.ends_with(kDeletedSuffix))
        target.resize(target.size() - kDeletedSuffix.size());
    return target;
}

std::string describe(pid_t pid, const fs::path& executable)
{
    return "pid " + std::to_string(pid) + " (" + (executable.empty() ? "executable unknown" : executable.string())
           + ")";
}

bool writePid(int fd)
{
    const std::string text = std::to_string(::getpid()) + "\n";
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

/// One attempt at the lock on an open file: waits for the holder as the options allow.
class LockWait
{
public:
    LockWait(int fd, const fs::path& file, SingleInstance::Options options)
        : m_fd(fd)
        , m_file(file)
        , m_options(options)
    {
    }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    enum class Outcome
    {
        locked,
        unusable, // the file system refused the lock itself
        refused,
    };

    Outcome run()
    {
        struct stat file = {};
        if (::fstat(m_fd, &file) != 0) {
            m_message = "cannot read " + m_file.string() + ": " + errnoText(errno);
            return Outcome::unusable;
        }
        auto deadline = Clock::now() + m_options.wait;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return Outcome::locked;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                m_message = "cannot lock " + m_file.string() + ": " + errnoText(errno);
                return Outcome::unusable;
            }
            if (m_holder < 0) {
                if (const auto refused = approachHolder(file))
                    return *refused;
            }
            if (Clock::now() >= deadline) {
                if (m_holder < 0) {
                    m_message = "another process holds " + m_file.string()
                                + " and could not be identified as a Corvelle application; not starting";
                    return Outcome::refused;
                }
                if (m_killed || hasExited(m_pidfd.get(), m_holder)) {
                    m_message = m_file.string() + " is still locked after the running instance "
                                + describe(m_holder, m_executable) + " was asked to quit; not starting";
                    return Outcome::refused;
                }
                logLine("the running instance " + describe(m_holder, m_executable)
                        + " did not quit in time; killing it");
                (void)signalProcess(m_pidfd.get(), m_holder, SIGKILL);
                m_killed = true;
                deadline = Clock::now() + m_options.killWait;
            }
            std::this_thread::sleep_for(std::min<Clock::duration>(kPollStep, deadline - Clock::now()));
        }
    }

    const std::string& message() const
    {
        return m_message;
    }

private:
    // Finds the process that holds the lock and asks it to quit when it may be asked; gives an
    // outcome when the wait must end now. Until the holder has written its id (or while the
    // file names a process that does not hold the lock) nothing is decided.
    std::optional<Outcome> approachHolder(const struct stat& file)
    {
        const auto pid = recordedPid(m_fd);
        if (!pid)
            return std::nullopt;
        // Opened before the checks: while it names a live process, the id cannot have passed to
        // another, so the checks and the signal concern one process.
        UniqueFd pidfd(openProcess(*pid));
        const bool holds = holdsLockOn(*pid, file);
        const fs::path executable = executableOf(*pid);
        const bool ours = runsAsThisUser(*pid);
        if (!holds || hasExited(pidfd.get(), *pid))
            return std::nullopt;
        if (*pid == ::getpid()) {
            m_message = "this process already holds " + m_file.string();
            return Outcome::refused;
        }
        std::string stranger;
        if (!ours)
            stranger = "runs as another user";
        else if (!SingleInstance::isApplicationExecutable(executable))
            stranger = "is not a Corvelle application";
        if (!stranger.empty()) {
            m_message = describe(*pid, executable) + " holds " + m_file.string() + " but " + stranger
                        + "; leaving it alone and not starting";
            return Outcome::refused;
        }
        logLine("ending the running instance " + describe(*pid, executable));
        m_holder = *pid;
        m_pidfd = std::move(pidfd);
        m_executable = executable;
        if (!signalProcess(m_pidfd.get(), m_holder, SIGTERM))
            logLine("could not signal " + describe(*pid, executable) + ": " + errnoText(errno));
        return std::nullopt;
    }

    int m_fd;
    fs::path m_file;
    SingleInstance::Options m_options;
    std::string m_message;
    pid_t m_holder = -1;
    UniqueFd m_pidfd;
    fs::path m_executable;
    bool m_killed = false;
};

} // namespace

fs::path SingleInstance::pidFile()
{
    return CVPaths::run() / "corvelle.pid";
}

bool SingleInstance::isApplicationExecutable(const fs::path& executable)
{
    return executable.filename() == "Corvelle" && AppLayout::bundleOf(executable).has_value();
}

Result<SingleInstance> SingleInstance::claim(const fs::path& file)
{
    return claim(file, Options{});
}

Result<SingleInstance> SingleInstance::claim(const fs::path& file, Options options)
{
    auto unguarded = [&](const std::string& why) {
        logLine(why + "; running without the one-instance lock");
        return Result<SingleInstance>(SingleInstance(UniqueFd()));
    };
    if (auto folder = ensureDirectory(file.parent_path(), 0700); !folder)
        return unguarded(folder.error().message);
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        // Never a link, and never handed to the programs we start: a terminal or an agent
        // launched from here would otherwise keep the lock after we quit.
        UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
        if (!fd.valid())
            return unguarded("cannot open " + file.string() + ": " + errnoText(errno));
        struct stat opened = {};
        if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode))
            return unguarded(file.string() + " is not a regular file");
        LockWait wait(fd.get(), file, options);
        switch (wait.run()) {
        case LockWait::Outcome::unusable:
            return unguarded(wait.message());
        case LockWait::Outcome::refused:
            return Error{EWOULDBLOCK, wait.message()};
        case LockWait::Outcome::locked:
            break;
        }
        // The lock is on the file we opened; it counts only while that is still the file at the path.
        struct stat current = {};
        if (::lstat(file.c_str(), &current) != 0 || current.st_dev != opened.st_dev || current.st_ino != opened.st_ino)
            continue;
        if (!writePid(fd.get()))
            logLine("could not record the process id in " + file.string() + ": " + errnoText(errno));
        return SingleInstance(std::move(fd));
    }
    return unguarded(file.string() + " keeps being replaced");
}

} // namespace corvelle
