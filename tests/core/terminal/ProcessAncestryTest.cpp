/*
 * Tests ProcessAncestry::walk, which follows parent links upward from a pid and returns one entry
 * per process with its pid, parent pid, terminal and executable path. The walk ends before pid 1,
 * at a count limit, or at a process that cannot be read. A fake table checks these rules without
 * real processes. Spawned shells, sleeps and a pseudo-terminal then check what walk reads from the
 * system table. Further cases cover ProcessTable's decoding of terminal device numbers and its
 * fallback to a command name.
 */
#include "core/terminal/ProcessAncestry.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

// Every pid asked for is recorded, so the test can check that pid 1 and below are never queried.
// Only process() is overridden.
class FakeProcessTable : public ProcessTable
{
public:
    std::map<std::int32_t, Process> processes;
    mutable std::vector<std::int32_t> asked;

    std::optional<Process> process(std::int32_t pid) const override
    {
        asked.push_back(pid);
        const auto found = processes.find(pid);
        if (found == processes.end())
            return std::nullopt;
        return found->second;
    }
};

// A started child that is killed and reaped when the test ends, whatever happens.
class Child
{
public:
    // posix_spawn does not search PATH, so argv[0] must be a path. argv points into arguments,
    // which stays alive until the spawn returns. On failure m_pid stays -1, and the destructor
    // then does nothing. POSIX_SPAWN_SETSID makes the child a session leader.
    Child(std::vector<std::string> arguments, bool newSession = false)
    {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (newSession)
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], nullptr, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~Child()
    {
        // SIGKILL, then waitpid, so the child never outlives the test or stays a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const
    {
        return m_pid;
    }

private:
    pid_t m_pid = -1;
};

std::vector<pid_t> readPids(const fs::path& file)
{
    std::vector<pid_t> pids;
    // A file that cannot be read reads as empty, giving no pids. Reading stops at the first token
    // that is not a number.
    std::istringstream lines(readFile(file).value_or(""));
    pid_t pid;
    while (lines >> pid)
        pids.push_back(pid);
    return pids;
}

template <typename Condition> bool waitFor(Condition condition)
{
    // 500 tries at 10 ms each gives up after about five seconds.
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(ProcessAncestry, WalkFollowsParentsAndNeverReadsTheFirstProcess)
{
    FakeProcessTable table;
    table.processes = {
        {30, {30, 20, std::string("pts/3"), "/usr/bin/claude"}},
        {20, {20, 10, std::string("pts/3"), "/usr/bin/zsh"}},
        {10, {10, 1, std::nullopt, "/usr/bin/tmux"}},
        {1, {1, 0, std::nullopt, "/sbin/init"}},
    };
    const std::vector<ProcessAncestry::Entry> all{table.processes[30], table.processes[20], table.processes[10]};

    struct Case
    {
        const char* name;
        std::int32_t pid;
        int limit;
        std::vector<ProcessAncestry::Entry> expected;
    };
    // The table is 30 → 20 → 10 → 1, so a full walk from 30 ends at 10, whose parent is pid 1. A
    // limit of 0 or less, a pid of 1 or less, or an unknown pid gives nothing.
    const Case cases[] = {
        {"up to the child of the first process", 30, 8, all},
        {"limit 1", 30, 1, {all[0]}},
        {"limit cuts the chain", 30, 2, {all[0], all[1]}},
        {"limit equal to the chain", 30, 3, all},
        {"limit 0", 30, 0, {}},
        {"negative limit", 30, -1, {}},
        {"first process", 1, 8, {}},
        {"pid 0", 0, 8, {}},
        {"negative pid", -30, 8, {}},
        {"unknown process", 99, 8, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        table.asked.clear();
        EXPECT_EQ(ProcessAncestry::walk(c.pid, c.limit, table), c.expected);
        // Whatever the case, no lookup may reach pid 1 or below.
        for (const auto pid : table.asked)
            EXPECT_GT(pid, 1);
    }

    // A process that vanished halfway ends the walk there.
    table.processes.erase(20);
    EXPECT_EQ(ProcessAncestry::walk(30, 8, table), std::vector<ProcessAncestry::Entry>{all[0]});
}

TEST(ProcessAncestry, WalkReadsARealChainOfProcesses)
{
    TempDir dir;
    const auto pidFile = dir.path() / "pids";
    const auto script = dir.path() / "chain.sh";
    // Each level records its pid and starts the next; the last one becomes sleep in place.
    ASSERT_TRUE(writeFileAtomic(script,
                                "echo $$ >> \"$2\"\n"
                                "if [ \"$1\" -gt 0 ]; then /bin/sh \"$0\" $(($1 - 1)) \"$2\"; exit; fi\n"
                                "exec /bin/sleep 30\n")
                    .ok());
    // With "2", the top shell starts a middle shell (1), which starts the leaf (0). The leaf execs
    // sleep, so the pid file ends with three lines.
    Child top({"/bin/sh", script.string(), "2", pidFile.string()});
    ASSERT_GT(top.pid(), 0);

    const auto sleepPath = fs::canonical("/bin/sleep").string();
    std::vector<pid_t> pids;
    // Each pid is written before the exec, so the wait also needs the leaf's path to read as
    // sleep.
    ASSERT_TRUE(waitFor([&] {
        pids = readPids(pidFile);
        if (pids.size() != 3)
            return false;
        const auto leaf = ProcessAncestry::walk(pids[2], 1);
        return leaf.size() == 1 && leaf[0].path == sleepPath;
    }));
    const pid_t leafPid = pids[2];
    const pid_t middlePid = pids[1];
    const auto kill = [](pid_t pid) { ::kill(pid, SIGKILL); };

    // Expected order: leaf, middle, top, this test process, then whatever started the test, up to
    // 8 entries.
    const auto chain = ProcessAncestry::walk(leafPid, 8);
    ASSERT_GE(chain.size(), 4u);
    EXPECT_LE(chain.size(), 8u);
    // Expected paths are canonical, so a /bin that links elsewhere still compares equal.
    const auto shellPath = fs::canonical("/bin/sh").string();
    EXPECT_EQ(chain[0].pid, leafPid);
    EXPECT_EQ(chain[0].path, sleepPath);
    EXPECT_EQ(chain[1].pid, middlePid);
    EXPECT_EQ(chain[1].path, shellPath);
    EXPECT_EQ(chain[2].pid, top.pid());
    EXPECT_EQ(chain[2].path, shellPath);
    EXPECT_EQ(chain[3].pid, ::getpid());
    EXPECT_EQ(chain[3].path, fs::read_symlink("/proc/self/exe").string());
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        EXPECT_EQ(chain[i].ppid, chain[i + 1].pid);
    for (const auto& entry : chain) {
        EXPECT_GT(entry.pid, 1);
        // The whole chain shares the test's terminal, or none.
        EXPECT_EQ(entry.tty, chain[3].tty);
    }
    // Either the limit cut the chain, or the last entry's parent is pid 1 or 0.
    EXPECT_TRUE(chain.size() == 8 || chain.back().ppid <= 1);

    EXPECT_EQ(ProcessAncestry::walk(leafPid, 1).size(), 1u);
    EXPECT_TRUE(ProcessAncestry::walk(1, 8).empty());
    EXPECT_TRUE(ProcessAncestry::walk(INT_MAX, 8).empty());

    // Leaf and middle are not held by a Child, so they are killed here. The top shell is killed
    // and reaped by its Child.
    kill(leafPid);
    kill(middlePid);
}

TEST(ProcessAncestry, WalkNamesThePseudoTerminalOfAProcess)
{
    // Opens and unlocks a pseudo-terminal master. ptsname gives the matching "/dev/pts/N" device.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    ASSERT_TRUE(device.starts_with("/dev/pts/"));

    TempDir dir;
    const auto ready = dir.path() / "ready";
    // A session leader that opens a terminal makes it its controlling terminal.
    Child child({"/bin/sh", "-c", "exec 3<>\"$1\"; : > \"$2\"; exec /bin/sleep 30", "sh", device, ready.string()},
                true);
    ASSERT_GT(child.pid(), 0);
    // The ready file shows the terminal was opened, and the sleep path shows the exec has
    // happened.
    ASSERT_TRUE(waitFor([&] {
        const auto entries = ProcessAncestry::walk(child.pid(), 1);
        return fs::exists(ready) && entries.size() == 1 && entries[0].path == fs::canonical("/bin/sleep").string();
    }));

    const auto entries = ProcessAncestry::walk(child.pid(), 2);
    ASSERT_EQ(entries.size(), 2u);
    // substr(5) drops "/dev/", so "/dev/pts/4" is compared as "pts/4".
    EXPECT_EQ(entries[0].tty, device.substr(5));
    EXPECT_EQ(entries[1].pid, ::getpid());
    ::close(master);
}

TEST(ProcessAncestry, ReadsParentPastACommandNameWithParentheses)
{
    // The short name is taken from the file that was executed; one with ") 7 7 (" must not shift the fields.
    TempDir dir;
    // On Linux, /proc/<pid>/stat holds the short name in parentheses ahead of the parent pid. A
    // name like this one could make a careless parse read 7 as the parent.
    const auto trick = dir.path() / "a) 7 7 (b";
    fs::create_symlink(fs::canonical("/bin/sleep"), trick);
    Child child({trick.string(), "30"});
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto entries = ProcessAncestry::walk(child.pid(), 1);
        return entries.size() == 1 && entries[0].path == fs::canonical("/bin/sleep").string();
    }));
    const auto entries = ProcessAncestry::walk(child.pid(), 2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].ppid, ::getpid());
    EXPECT_EQ(entries[1].pid, ::getpid());
}

TEST(ProcessAncestry, FallsBackToTheCommandNameWhenThePathIsHidden)
{
    // The kernel's threads have no executable; their short name stands in.
    const auto kthreadd = ProcessTable::system().process(2);
    // kthreadd is pid 2 with parent 0 when kernel threads are visible. Otherwise the test is
    // skipped.
    if (!kthreadd || kthreadd->ppid != 0)
        GTEST_SKIP() << "no kernel thread visible in this process namespace";
    EXPECT_EQ(kthreadd->path, "kthreadd");
}

TEST(ProcessTable, DeviceNameDecodesTerminalNumbers)
{
    // The low 8 minor bits go at bit 0, the major at bit 8, and the higher minor bits move up to
    // start at bit 20. For example, encode(136, 300) = 44 | 34816 | 1048576 = 1083436.
    const auto encode = [](std::uint32_t major, std::uint32_t minor) {
        return (minor & 0xFF) | (major << 8) | ((minor & ~0xFFu) << 12);
    };
    struct Case
    {
        const char* name;
        std::uint32_t number;
        std::optional<std::string> expected;
    };
    // Major 137 continues where 136 ends, so minor 1 gives pts/257 (256 + 1). Under major 4, minor
    // 2 gives tty2 and minor 64 gives ttyS0. 0 means no terminal.
    const Case cases[] = {
        {"none", 0, std::nullopt},
        {"pseudo-terminal", encode(136, 3), "pts/3"},
        {"pseudo-terminal above 255", encode(136, 300), "pts/300"},
        {"pseudo-terminal above 65535", encode(136, 70000), "pts/70000"},
        {"second pseudo-terminal major", encode(137, 1), "pts/257"},
        {"virtual console", encode(4, 2), "tty2"},
        {"serial line", encode(4, 64), "ttyS0"},
        {"console", encode(5, 1), "console"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProcessTable::deviceName(c.number), c.expected);
    }
}
