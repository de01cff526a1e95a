#include "app/launch/SingleInstance.h"

#include "core/protocol/CVPaths.h"
#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/Text.h"

#include <charconv>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace corvelle::SingleInstance
{
namespace
{

namespace fs = std::filesystem;
constexpr auto kExitWait = std::chrono::seconds(2);
constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<pid_t> recordedPid(const fs::path& file)
{
    const auto text = readFile(file);
    if (!text)
        return std::nullopt;
    const std::string trimmed = trimWhitespace(*text);
    long value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size() || value <= 1 || value > INT32_MAX)
        return std::nullopt;
    return static_cast<pid_t>(value);
}

// A descriptor that keeps naming this one process, so the checks and the signal cannot be split
// by the id being reused; -1 where the kernel has none.
int openProcess(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}

bool isSameProgram(pid_t pid, const fs::path& executable)
{
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    struct stat st = {};
    if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    std::error_code ec;
    std::string target = fs::read_symlink(proc / "exe", ec).string();
    if (ec)
        return false;
    // A program rebuilt or reinstalled since it started shows its old path marked as deleted.
    if (target.size() > kDeletedSuffix.size() && target.ends_with(kDeletedSuffix))
        target.resize(target.size() - kDeletedSuffix.size());
    return target == executable.string();
}

bool signalProcess(int pidfd, pid_t pid)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0;
#endif
    return ::kill(pid, SIGKILL) == 0;
}

void waitForExit(int pidfd, pid_t pid)
{
    const auto end = std::chrono::steady_clock::now() + kExitWait;
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        (void)::poll(&entry, 1, static_cast<int>(std::chrono::milliseconds(kExitWait).count()));
        return;
    }
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

fs::path pidFile()
{
    return CVPaths::run() / "corvelle.pid";
}

fs::path ownExecutable()
{
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::vector<pid_t> terminateOthers(const fs::path& file, const fs::path& executable)
{
    const auto pid = recordedPid(file);
    if (!pid || *pid == ::getpid() || executable.empty())
        return {};
    const int pidfd = openProcess(*pid);
    std::vector<pid_t> ended;
    if (isSameProgram(*pid, executable)) {
        logLine("Corvelle: terminating duplicate instance pid " + std::to_string(*pid));
        if (signalProcess(pidfd, *pid)) {
            waitForExit(pidfd, *pid);
            ended.push_back(*pid);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return ended;
}

void recordSelf(const fs::path& file)
{
    if (auto written = writeFileAtomic(file, std::to_string(::getpid()) + "\n", 0600); !written)
        logLine("could not record the process id in " + file.string() + ": " + written.error().message);
}

} // namespace corvelle::SingleInstance
