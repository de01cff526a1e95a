/*
 * Tests how liveness is judged from running processes. FakeCodex copies `sleep` as `codex` and
 * starts it on its own pseudo-terminal through python3's pty module, so LivenessProbe::observe has
 * a real process to find by terminal and by working folder. EventStore::reapDead runs the check
 * off the calling thread, then archives sessions whose agent is gone. SlowProcessTable blocks
 * processes() until release(), which shows whether a tick starts a second check while one is still
 * running. Stores are built with timers off on a ManualScheduler, so checks and saves happen only
 * when a test calls reapDead or advances the clock.
 */
#include "app/services/EventStore.h"
#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "core/records/SessionArchive.h"
#include "core/records/SessionKey.h"
#include "core/terminal/LivenessProbe.h"
#include "core/terminal/ProcessTable.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Starts a program under a new pseudo-terminal, in a given folder, through python3's pty module;
// learns the program's pid and terminal name from inside the terminal itself.
constexpr const char* kPtyLauncher = R"(
import os, pty, sys
program, folder = sys.argv[1], sys.argv[2]
pid, fd = pty.fork()
if pid == 0:
    os.chdir(folder)
    sys.stdout.write(os.ttyname(0) + "\n")
    sys.stdout.flush()
    os.execv(program, [program, "120"])
line = b""
while not line.endswith(b"\n"):
    try:
        chunk = os.read(fd, 1)
    except OSError:
        break
    if not chunk:
        break
    line += chunk
print(pid, line.decode().strip(), flush=True)
try:
    while os.read(fd, 1024):
        pass
except OSError:
    pass
os.waitpid(pid, 0)
)";

/// A copy of `sleep` named `codex`, running on its own terminal in `folder`; killed at the end.
/// Its waits are limits only a hang reaches: python starting under load took over 20 s.
class FakeCodex
{
public:
    FakeCodex(const fs::path& binFolder, const fs::path& folder)
    {
        fs::create_directories(binFolder);
        // The copy keeps the name `codex`, so the process's first argument is this exact path,
        // which isProgram tests for below.
        const fs::path codex = binFolder / "codex";
        fs::copy_file(QStandardPaths::findExecutable(QStringLiteral("sleep")).toStdString(), codex);
        fs::permissions(codex, fs::perms::owner_all);
        // The program path and the folder become sys.argv[1] and sys.argv[2] of the launcher
        // script.
        m_launcher.start(QStringLiteral("python3"),
                         {QStringLiteral("-c"),
                          QString::fromUtf8(kPtyLauncher),
                          QString::fromStdString(codex.string()),
                          QString::fromStdString(folder.string())});
        // On any failure the constructor returns with pid still 0, which the tests check with
        // ASSERT_GT.
        if (!m_launcher.waitForStarted(120000))
            return;
        // The loop waits for a whole line and stops when the launcher closes or the wait times
        // out; readLine then gives whatever is buffered.
        while (!m_launcher.canReadLine() && m_launcher.waitForReadyRead(120000)) {
        }
        // The launcher's parent prints "pid /dev/pts/N": the child's pid, then the terminal name
        // the child read from its own stdin.
        const QStringList fields = QString::fromUtf8(m_launcher.readLine()).trimmed().split(QLatin1Char(' '));
        if (fields.size() != 2 || !fields[1].startsWith(QStringLiteral("/dev/")))
            return;
        const int started = fields[0].toInt();
        // The line comes before the child's exec; wait until the process really is the program,
        // or a busy machine lets the probe see python instead.
        const auto isProgram = [&] {
            // /proc/<pid>/cmdline holds the arguments separated by NUL bytes, so rfind at position
            // 0 is a prefix test that the first argument is exactly the copied path.
            const std::string commandLine = readFile("/proc/" + std::to_string(started) + "/cmdline").value_or("");
            return commandLine.rfind(codex.string() + '\0', 0) == 0;
        };
        if (!spinUntil(isProgram, std::chrono::seconds(120)))
            return;
        // pid and tty are set only once every step has passed; tty drops "/dev/" to give "pts/N",
        // the form the sessions report.
        pid = started;
        tty = fields[1].mid(5).toStdString();
    }
    ~FakeCodex()
    {
        // Killing the program closes the terminal, which ends the launcher's read loop and lets
        // its waitpid return.
        if (pid > 0)
            ::kill(pid, SIGKILL);
        // A launcher still running after 5 s is killed, then waited on again.
        if (!m_launcher.waitForFinished(5000))
            m_launcher.kill();
        m_launcher.waitForFinished(5000);
    }

    int pid = 0;
    std::string tty;

private:
    QProcess m_launcher;
};

/// A process table that holds its listing until released, counting how often it is read.
class SlowProcessTable final : public ProcessTable
{
public:
    ~SlowProcessTable() override
    {
        // The stores of these tests go first, and a store waits for the check it started.
        release();
    }
    std::optional<Process> process(std::int32_t) const override
    {
        return std::nullopt;
    }
    // Each call counts before it blocks, so listings() also counts checks that are still waiting;
    // once released, every call returns one entry on pts/1.
    std::vector<Process> processes() const override
    {
        std::unique_lock lock(m_mutex);
        ++m_listings;
        m_condition.wait(lock, [this] { return m_released; });
        return {Process{7, 1, std::string("pts/1"), "/usr/bin/claude"}};
    }
    std::optional<std::string> commandLine(std::int32_t) const override
    {
        return "claude";
    }
    // The flag is set under the lock so a waiter cannot miss it; later calls see it and do not
    // block at all.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_condition.notify_all();
    }
    int listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    // Mutable because processes() is const.
    mutable int m_listings = 0;
    bool m_released = false;
};

class LivenessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
    }

    // startTimers is off, so liveness checks and saves happen only when the test calls reapDead or
    // advances the clock.
    std::unique_ptr<EventStore> makeStore(const ProcessTable* table = nullptr)
    {
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        options.processTable = table;
        return std::make_unique<EventStore>(clock, options);
    }

    void report(EventStore& store,
                const std::string& id,
                const std::string& source,
                std::optional<std::string> tty,
                std::optional<std::string> cwd = std::nullopt,
                std::optional<std::string> host = std::nullopt)
    {
        // Each report is a PreToolUse notify from `source`; the clock moves one step after it, so
        // later reports are newer.
        auto m = CVInbound::make(CVMessageType::notify, source, "PreToolUse");
        m.sessionId = id;
        m.tty = std::move(tty);
        m.cwd = std::move(cwd);
        m.host = std::move(host);
        store.updateSession(m);
        clock.advance(1);
    }

    static std::set<std::string> ids(const EventStore& store)
    {
        std::set<std::string> result;
        for (const auto& [id, session] : store.sessions())
            result.insert(id);
        return result;
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
};

// Counts up from 9000 to the first pts name that has no device, so no process can be on that
// terminal.
std::string unusedTerminal()
{
    for (int n = 9000;; ++n)
        if (!fs::exists("/dev/pts/" + std::to_string(n)))
            return "pts/" + std::to_string(n);
}

} // namespace

TEST_F(LivenessTest, ProbeFindsACodexProgramOnATerminalAndItsFolder)
{
    // The folder is made canonical so that it matches, string for string, the working folder read
    // for the process.
    const fs::path folder = fs::canonical(home.path()) / "project";
    fs::create_directories(folder);
    FakeCodex codex(home.path() / "bin", folder);
    ASSERT_GT(codex.pid, 0) << "python3 could not start the program under a pty";

    // The plan asks about the fake's terminal and its folder only, and observe reads the real
    // system table.
    LivenessJudge::Plan plan;
    plan.terminals[codex.tty] = {{"s", "codex"}};
    plan.codexFolders[folder.string()] = {"c"};
    const auto seen = LivenessProbe::observe(plan, ProcessTable::system());

    ASSERT_EQ(seen.commandsByTerminal.count(codex.tty), 1u);
    const auto& commands = seen.commandsByTerminal.at(codex.tty);
    // The recorded command is the program path and its one argument, joined by a space.
    const std::string expected = (home.path() / "bin" / "codex").string() + " 120";
    EXPECT_NE(std::find(commands.begin(), commands.end(), expected), commands.end());
    EXPECT_EQ(seen.codexProcessesByFolder.at(folder.string()), 1);
    EXPECT_EQ(ProcessTable::system().workingFolder(codex.pid), folder.string());
}

TEST_F(LivenessTest, ArchivesSessionsWhoseAgentIsGoneAndKeepsTheRest)
{
    const fs::path folder = fs::canonical(home.path()) / "project";
    fs::create_directories(folder);
    FakeCodex codex(home.path() / "bin", folder);
    ASSERT_GT(codex.pid, 0);
    auto store = makeStore();

    // Two sessions share the fake's terminal and two share its folder; the later report of each
    // pair is the one kept.
    report(*store, "pty-old", "claude", codex.tty);
    report(*store, "pty-new", "claude", codex.tty);
    report(*store, "codex-old", "codex", std::nullopt, folder.string());
    report(*store, "codex-new", "codex", std::nullopt, folder.string());
    // With neither a terminal nor a folder, "codex-blind" has nothing to tie it to a process and
    // is archived.
    report(*store, "codex-blind", "codex", std::nullopt);
    report(*store, "gone", "claude", unusedTerminal());
    // The remote session names the live terminal but carries a host, so it is kept under a rekeyed
    // id and left out of the live set.
    report(*store, "remote", "claude", codex.tty, std::nullopt, std::string("build-box"));
    report(*store, "gemini-no-tty", "gemini", std::nullopt, folder.string());

    // The check's answer arrives later, so the test waits for a non-empty live set before it
    // compares.
    store->reapDead();
    ASSERT_TRUE(spinUntil([&] { return !store->liveIDs().empty(); }));
    EXPECT_EQ(store->liveIDs(), (std::set<std::string>{"pty-new", "codex-new"}));
    const std::string remote = *SessionKey::rekey(std::string("build-box"), "remote");
    EXPECT_EQ(ids(*store), (std::set<std::string>{"pty-new", "codex-new", remote, "gemini-no-tty"}));

    std::set<std::string> archived;
    // Archived sessions are written in the background; waiting first keeps the load below from
    // missing any.
    store->waitForWrites();
    for (const auto& a : SessionArchive::load(10))
        archived.insert(a.sessionId);
    EXPECT_EQ(archived, (std::set<std::string>{"pty-old", "codex-old", "codex-blind", "gone"}));

    // Advancing two steps runs the delayed save, after which the saved map holds a kept session
    // and none of the archived ones.
    clock.advance(2); // the debounced save of the map
    ASSERT_TRUE(spinUntil([&] {
        const auto saved = readFile(CVPaths::data() / "sessions.json").value_or("");
        return saved.find("pty-new") != std::string::npos && saved.find("pty-old") == std::string::npos;
    }));
}

TEST_F(LivenessTest, ACheckStillRunningSkipsTheNextTick)
{
    SlowProcessTable table;
    auto store = makeStore(&table);
    report(*store, "s", "claude", std::string("pts/1"));

    // The first tick starts a listing that blocks; the next two come while it is still running and
    // must not start another.
    store->reapDead();
    ASSERT_TRUE(spinUntil([&] { return table.listings() == 1; }));
    store->reapDead();
    store->reapDead();
    table.release();
    ASSERT_TRUE(spinUntil([&] { return store->liveIDs().count("s") == 1; }));
    EXPECT_EQ(table.listings(), 1);

    // With the answer in, a new tick reads the table again.
    store->reapDead();
    ASSERT_TRUE(spinUntil([&] { return table.listings() == 2; })) << "the next tick after the answer checks again";
}

TEST_F(LivenessTest, NothingToJudgeStartsNothingAndKeepsTheLiveSet)
{
    SlowProcessTable table;
    // Released up front, so a listing here returns at once.
    table.release();
    auto store = makeStore(&table);
    report(*store, "s", "claude", std::string("pts/1"));
    store->reapDead();
    ASSERT_TRUE(spinUntil([&] { return store->liveIDs().count("s") == 1; }));

    // After the dismissal nothing is left to judge: the gemini session has no terminal and the
    // codex one has a host, so no listing may start, and the live set stays as the last answer
    // left it.
    store->dismiss("s");
    report(*store, "gemini", "gemini", std::nullopt);
    report(*store, "remote", "codex", std::nullopt, std::string("/w"), std::string("box"));
    store->reapDead();
    EXPECT_FALSE(spinUntil([&] { return table.listings() > 1; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(table.listings(), 1);
    EXPECT_EQ(store->liveIDs(), std::set<std::string>{"s"});
}
