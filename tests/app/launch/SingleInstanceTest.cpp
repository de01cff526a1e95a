// One instance per user: the lock on the pid file, held by real processes. A holder is a shell
// that keeps the lock through an inherited descriptor; copied into a bundle layout it counts as
// a Corvelle application, run from its own place it is another program.
#include "app/launch/SingleInstance.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Holds the lock on descriptor 9 and writes its id there; on SIGTERM it notes that it quit and
// ends normally, unless told to ignore the signal (a hung instance). The trap is set before the
// id is written: the id is what the claim signals, and a TERM that came before the trap would end
// the shell by the default action.
constexpr const char* kHolderScript = R"(
if [ "$2" = ignore ]; then trap '' TERM; else trap 'echo quit >"$1"; exit 0' TERM; fi
flock -n 9 || exit 3
printf '%s\n' $$ >&9
while :; do sleep 0.02 9>&-; done
)";

constexpr uid_t kNobody = 65534;

struct Exit
{
    bool signalled = false;
    int value = -1; // exit status, or the signal
};

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_lockFile = m_home.path() / ".corvelle" / "run" / "corvelle.pid";
        m_markers = m_home.path() / "markers";
        fs::create_directories(m_lockFile.parent_path());
        fs::create_directories(m_markers);
        m_corvelle = m_home.path() / "Moved" / "Corvelle.app" / "Contents" / "MacOS" / "Corvelle";
        fs::create_directories(m_corvelle.parent_path());
        fs::copy_file(fs::canonical("/bin/sh"), m_corvelle);
        fs::permissions(m_corvelle,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec);
    }
    void TearDown() override
    {
        for (const pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts `program` as a holder of the lock on `file`; waits until it holds it.
    pid_t startHolder(const fs::path& program,
                      const fs::path& file,
                      const std::string& name,
                      bool ignoreTerm = false,
                      std::optional<uid_t> user = std::nullopt)
    {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        const std::string marker = (m_markers / name).string();
        const std::string mode = ignoreTerm ? "ignore" : "quit";
        // Another user's holder is started through setpriv, which takes that user and then runs
        // the program in its own place, so the pid is the holder's.
        const std::string uid = user ? std::to_string(*user) : std::string();
        const std::string reuid = "--reuid=" + uid;
        const std::string regid = "--regid=" + uid;
        std::vector<const char*> argv;
        if (user)
            argv = {"setpriv", reuid.c_str(), regid.c_str(), "--clear-groups", program.c_str()};
        else
            argv = {"Corvelle"};
        argv.insert(argv.end(), {"-c", kHolderScript, "holder", marker.c_str(), mode.c_str(), nullptr});
        const std::string executable = user ? std::string("/usr/bin/setpriv") : program.string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 9);
        pid_t pid = -1;
        const int spawned =
            ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fd);
        EXPECT_EQ(spawned, 0) << name << ": " << std::strerror(spawned);
        if (spawned != 0)
            return -1;
        m_children.push_back(pid);
        EXPECT_TRUE(spinUntil([&] { return held(file) && readFile(file) == std::to_string(pid) + "\n"; }))
            << name << " did not take the lock";
        return pid;
    }

    static bool held(const fs::path& file)
    {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return locked;
    }

    std::optional<Exit> finish(pid_t pid, std::chrono::milliseconds limit = 5s)
    {
        std::optional<Exit> result;
        spinUntil(
            [&] {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) != pid)
                    return false;
                result = WIFSIGNALED(status) ? Exit{true, WTERMSIG(status)} : Exit{false, WEXITSTATUS(status)};
                return true;
            },
            limit);
        if (result)
            std::erase(m_children, pid);
        return result;
    }

    bool quitByTerm(const std::string& name) const
    {
        return readFile(m_markers / name).has_value();
    }

    ScopedTempHome m_home{"cv-instance"};
    fs::path m_lockFile;
    fs::path m_markers;
    fs::path m_corvelle;
    std::vector<pid_t> m_children;
};

} // namespace

TEST(SingleInstanceNames, ACorvelleApplicationIsTheExecutableInItsBundleLayout)
{
    struct Case
    {
        const char* path;
        bool application;
    };
    for (const Case& c : {Case{"/opt/Corvelle.app/Contents/MacOS/Corvelle", true},
                          Case{"/home/u/build/Renamed.app/Contents/MacOS/Corvelle", true},
                          Case{"/opt/Corvelle.app/Contents/MacOS/corvelle", false},
                          Case{"/opt/Corvelle.app/Contents/Helpers/Corvelle", false},
                          Case{"/opt/Corvelle.app/MacOS/Corvelle", false},
                          Case{"/usr/bin/Corvelle", false},
                          Case{"", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SingleInstance::isApplicationExecutable(c.path), c.application);
    }
}

TEST_F(SingleInstanceTest, ARunningCorvelleIsAskedToQuitAndItsLockTakenOver)
{
    const pid_t holder = startHolder(m_corvelle, m_lockFile, "holder");
    const ScopedLogCapture log;

    const auto claimed = SingleInstance::claim(m_lockFile, {5s, 1s});
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_TRUE(claimed.value().holdsLock());
    EXPECT_TRUE(quitByTerm("holder")) << "the holder took its normal quit path";
    const auto exit = finish(holder);
    ASSERT_TRUE(exit);
    EXPECT_FALSE(exit->signalled);
    EXPECT_EQ(exit->value, 0);
    EXPECT_TRUE(
        log.contains("ending the running instance pid " + std::to_string(holder) + " (" + m_corvelle.string() + ")"));
    EXPECT_EQ(readFile(m_lockFile), std::to_string(::getpid()) + "\n");
    EXPECT_TRUE(held(m_lockFile));
}

TEST_F(SingleInstanceTest, ACorvelleThatDoesNotQuitInTimeIsKilled)
{
    const pid_t holder = startHolder(m_corvelle, m_lockFile, "hung", true);
    const ScopedLogCapture log;

    const auto start = std::chrono::steady_clock::now();
    const auto claimed = SingleInstance::claim(m_lockFile, {300ms, 3s});
    ASSERT_TRUE(claimed) << claimed.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    const auto exit = finish(holder);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->signalled);
    EXPECT_EQ(exit->value, SIGKILL);
    EXPECT_TRUE(log.contains("did not quit in time; killing it"));
    EXPECT_EQ(readFile(m_lockFile), std::to_string(::getpid()) + "\n");
}

TEST_F(SingleInstanceTest, AStrangerHoldingTheLockIsNeverSignalledAndNothingStarts)
{
    struct Case
    {
        const char* name;
        bool corvelle;
        std::optional<uid_t> user;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"another program", false, std::nullopt, "is not a Corvelle application"},
        {"a Corvelle application of another user", true, kNobody, "runs as another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.user) {
            if (::geteuid() != 0)
                GTEST_SKIP() << "starting a process as another user needs root";
            // The other user must reach the program and its marker folder.
            fs::permissions(m_home.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
            fs::permissions(m_markers, fs::perms::all);
        }
        const fs::path program = c.corvelle ? m_corvelle : fs::canonical("/bin/sh");
        const pid_t holder = startHolder(program, m_lockFile, c.name, false, c.user);

        const auto start = std::chrono::steady_clock::now();
        const auto claimed = SingleInstance::claim(m_lockFile, {5s, 1s});
        ASSERT_FALSE(claimed);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "decided at once, not after the wait";
        EXPECT_NE(claimed.error().message.find("pid " + std::to_string(holder) + " (" + program.string() + ")"),
                  std::string::npos)
            << claimed.error().message;
        EXPECT_NE(claimed.error().message.find(c.reason), std::string::npos) << claimed.error().message;
        EXPECT_FALSE(finish(holder, 200ms)) << "the holder was ended";
        EXPECT_FALSE(quitByTerm(c.name)) << "the holder was signalled";
        EXPECT_EQ(readFile(m_lockFile), std::to_string(holder) + "\n");

        ::kill(holder, SIGKILL);
        ASSERT_TRUE(finish(holder));
    }
}

TEST_F(SingleInstanceTest, OnlyTheProcessThatHoldsTheLockIsSignalled)
{
    // A Corvelle application named in the file that does not hold this lock (it holds another)
    // is left alone, and so is the stranger that does hold it.
    const pid_t bystander = startHolder(m_corvelle, m_home.path() / "other.pid", "bystander");
    const pid_t stranger = startHolder(fs::canonical("/bin/sh"), m_lockFile, "stranger");
    // Written in place: a new file would not be the one the stranger locked.
    std::ofstream(m_lockFile, std::ios::trunc) << bystander << "\n";

    const auto claimed = SingleInstance::claim(m_lockFile, {300ms, 300ms});
    ASSERT_FALSE(claimed);
    EXPECT_NE(claimed.error().message.find("could not be identified"), std::string::npos) << claimed.error().message;
    EXPECT_FALSE(finish(bystander, 100ms));
    EXPECT_FALSE(finish(stranger, 100ms));
    EXPECT_FALSE(quitByTerm("bystander"));
    EXPECT_FALSE(quitByTerm("stranger"));

    // Free again: taken at once, whatever process the file names.
    ::kill(stranger, SIGKILL);
    ASSERT_TRUE(finish(stranger));
    const auto start = std::chrono::steady_clock::now();
    const auto claimed2 = SingleInstance::claim(m_lockFile, {5s, 1s});
    ASSERT_TRUE(claimed2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_FALSE(finish(bystander, 100ms));
    EXPECT_FALSE(quitByTerm("bystander"));
}

TEST_F(SingleInstanceTest, TheLockLastsAsLongAsTheObjectAndTheFileStays)
{
    {
        auto first = SingleInstance::claim(m_lockFile, {200ms, 200ms});
        ASSERT_TRUE(first && first.value().holdsLock());
        EXPECT_TRUE(held(m_lockFile));
        // This very process is never asked to quit.
        const auto second = SingleInstance::claim(m_lockFile, {200ms, 200ms});
        ASSERT_FALSE(second);
        EXPECT_NE(second.error().message.find("this process already holds"), std::string::npos);
        EXPECT_TRUE(held(m_lockFile));
    }
    EXPECT_FALSE(held(m_lockFile));
    EXPECT_TRUE(fs::exists(m_lockFile)) << "a removed file would let two instances lock two files";

    // A link put at the path is not followed; the application still runs, unguarded.
    fs::remove(m_lockFile);
    fs::create_symlink(m_home.path() / "elsewhere", m_lockFile);
    const ScopedLogCapture log;
    const auto unguarded = SingleInstance::claim(m_lockFile, {200ms, 200ms});
    ASSERT_TRUE(unguarded);
    EXPECT_FALSE(unguarded.value().holdsLock());
    EXPECT_TRUE(log.contains("running without the one-instance lock"));
    EXPECT_FALSE(fs::exists(m_home.path() / "elsewhere"));
}
