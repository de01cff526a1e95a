// Records on a full disk: the store says why its saves fail, keeps the records in memory, saves
// them once the disk has room again, and quitting tells the user of what is still unsaved.
#include "app/services/EventStore.h"
#include "app/services/UnsavedAtQuit.h"
#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/protocol/CVPaths.h"
#include "core/records/ActivityTimelineStorage.h"
#include "core/records/DecisionJournal.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/RecordedAlerts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

std::size_t countLines(const ScopedLogCapture& log, const std::string& line)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(line) != std::string::npos; }));
}

// A file system of a few hundred kilobytes mounted over a folder for the life of the object, as
// a full disk is met: every write fails with ENOSPC once `fill` has taken the last page.
class SmallDisk
{
public:
    explicit SmallDisk(fs::path at)
        : m_at(std::move(at))
    {
        fs::create_directories(m_at);
        mounted = ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
        error = mounted ? 0 : errno;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(m_at.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    void fill() const
    {
        const int fd = ::open((m_at / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, '\0');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    void makeRoom() const
    {
        fs::remove(m_at / "filler");
    }

    bool mounted = false;
    int error = 0;

private:
    fs::path m_at;
};

class FailingSavesTest : public ::testing::Test
{
protected:
    std::unique_ptr<EventStore> makeStore(bool decisionJournal = false)
    {
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        options.decisionJournal = decisionJournal;
        return std::make_unique<EventStore>(clock, options);
    }

    // A request allowed on its card: a timeline record and an "approved" count, journaled.
    void allow(EventStore& store, const std::string& id)
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = "session-" + id;
        m.tool = "Bash";
        m.detail = "make " + id;
        m.cwd = "/work/app";
        store.enqueue(PendingApproval{id, m, [](const CVReply&) {}, clock.now()});
        ASSERT_EQ(store.pending().size(), 1u);
        store.resolve(testRoad(), store.pending().front(), CVDecision::allow);
        store.waitForAnswers();
        store.waitForWrites();
    }

    std::int64_t approvedToday() const
    {
        const auto today = StatsLog::today(clock.now(), CVPaths::data());
        const auto it = today.find("approved");
        return it == today.end() ? 0 : it->second;
    }

    // One session's tool use (a session and a timeline record) and one count in the statistics.
    static void someRecords(EventStore& store, const std::string& command)
    {
        auto m = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
        m.sessionId = "full-disk";
        m.tool = "Bash";
        m.detail = command;
        store.updateSession(m);
        store.countStatistic("approved");
    }

    bool timelineHolds(const std::string& command) const
    {
        const auto entries =
            ActivityTimelineStorage(CVPaths::data() / "activity-timeline.json").load(clock.now()).entries();
        return std::any_of(entries.begin(), entries.end(), [&](const ActivityTimelineEntry& entry) {
            return entry.detail() && entry.detail()->find(command) != std::string::npos;
        });
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
};

// What a full disk under the data folder reads as: where, and what is wrong there.
constexpr const char* kDiskFull = "the disk holding ~/.corvelle/data is full";

} // namespace

TEST_F(FailingSavesTest, AFullDiskIsSaidTheRecordsWaitInMemoryAndLandOnceThereIsRoom)
{
    SmallDisk disk(CVPaths::data());
    ASSERT_TRUE(disk.mounted) << "no small file system to fill: " << std::strerror(disk.error);
    auto store = makeStore();
    QSignalSpy said(store.get(), &EventStore::saveProblemChanged);
    EXPECT_FALSE(store->saveProblem());

    disk.fill();
    someRecords(*store, "echo FULL-1");
    // Past the coalescing delays of the timeline and the sessions.
    clock.advance(2);
    store->waitForWrites();
    ASSERT_TRUE(spinUntil([&] { return said.count() == 1; }));
    EXPECT_EQ(store->saveProblem(), kDiskFull);

    // More records while the disk is full join the ones kept; tries on the back-off change
    // nothing the user sees.
    someRecords(*store, "echo FULL-2");
    for (int turn = 0; turn < 4; ++turn) {
        clock.advance(60);
        store->waitForWrites();
    }
    // What the writers told is delivered by now.
    QCoreApplication::processEvents();
    EXPECT_EQ(said.count(), 1);
    EXPECT_EQ(store->saveProblem(), kDiskFull);

    // Room again: the next try on the back-off saves everything kept, and the line goes.
    disk.makeRoom();
    clock.advance(60);
    store->waitForWrites();
    ASSERT_TRUE(spinUntil([&] { return !store->saveProblem() && said.count() == 2; }));
    EXPECT_TRUE(timelineHolds("echo FULL-1"));
    EXPECT_TRUE(timelineHolds("echo FULL-2"));
    EXPECT_EQ(StatsLog::today(clock.now(), CVPaths::data())["approved"], 2);
    const auto sessions = readFile(CVPaths::data() / "sessions.json");
    ASSERT_TRUE(sessions);
    EXPECT_NE(sessions->find("FULL-2"), std::string::npos);
}

TEST_F(FailingSavesTest, QuittingWithRecordsUnsavedTellsTheUserBeforeTheyAreDropped)
{
    SmallDisk disk(CVPaths::data());
    ASSERT_TRUE(disk.mounted) << "no small file system to fill: " << std::strerror(disk.error);

    // The user's answers in turn: 0 tries again, 1 quits without the records. `room` frees the
    // disk before an answer, as a user does before pressing "Try Again".
    class Answers final : public AlertPresenter
    {
    public:
        int present(const AlertSpec& alert) override
        {
            shown.push_back(alert);
            if (shown.size() == roomAt && room)
                room();
            return shown.size() <= answers.size() ? answers[shown.size() - 1] : 1;
        }
        std::vector<int> answers;
        std::size_t roomAt = 0;
        std::function<void()> room;
        std::vector<AlertSpec> shown;
    };
    struct Case
    {
        const char* name;
        bool canAsk;
        std::vector<int> answers;
        // The answer before which the disk has room again; 0: never.
        std::size_t roomAt;
        std::size_t questions;
        bool dropped;
    };
    const Case cases[] = {
        {"tried again after making room", true, {0, 0}, 2, 2, false},
        {"let go", true, {0, 1}, 0, 2, true},
        {"no window to ask in", false, {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk.fill();
        auto store = makeStore();
        someRecords(*store, std::string("echo QUIT-") + c.name);
        store->flushForShutdown();
        ASSERT_EQ(store->saveProblem(), kDiskFull);

        Answers alerts;
        alerts.answers = c.answers;
        alerts.roomAt = c.roomAt;
        alerts.room = [&disk] { disk.makeRoom(); };
        ScopedLogCapture log;
        const bool dropped = UnsavedAtQuit::settle(
            {[&] { return store->saveProblem(); }, [&] { store->retrySavesNow(); }}, alerts, c.canAsk);
        EXPECT_EQ(dropped, c.dropped);
        ASSERT_EQ(alerts.shown.size(), c.questions);
        for (const AlertSpec& shown : alerts.shown) {
            EXPECT_NE(shown.informativeText.indexOf(kDiskFull), -1);
            EXPECT_EQ(shown.buttons, (QStringList{"Try Again", "Quit Without Saving"}));
        }
        EXPECT_EQ(timelineHolds(std::string("echo QUIT-") + c.name), !c.dropped);
        EXPECT_EQ(countLines(log,
                             "Corvelle: quitting with records not saved (" + std::string(kDiskFull)
                                 + "): the latest decisions, sessions or statistics are lost."),
                  c.dropped ? 1u : 0u);
        disk.makeRoom();
    }
}

TEST_F(FailingSavesTest, ADecisionCountedWhileTheDiskIsFullIsCountedOnceWhateverComesNext)
{
    SmallDisk disk(CVPaths::data());
    ASSERT_TRUE(disk.mounted) << "no small file system to fill: " << std::strerror(disk.error);
    const fs::path journal = CVPaths::data() / "decisions.journal";
    enum class Then
    {
        crashWhileFull,
        roomRetryThenCrash,
        quitWhileFull,
    };
    struct Case
    {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"killed while the disk is still full", Then::crashWhileFull},
        {"room again, saved, then killed", Then::roomRetryThenCrash},
        {"quit while the disk is still full", Then::quitWhileFull},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = makeStore(true);
        const std::int64_t before = approvedToday();
        // A decision made with room leaves the journal a page that takes a few more lines, as on
        // a nearly full disk where an append fits and a new month file does not.
        ASSERT_NO_FATAL_FAILURE(allow(*store, "C" + std::to_string(n++)));
        ASSERT_EQ(approvedToday(), before + 1);
        disk.fill();
        const std::string id = "C" + std::to_string(n++);
        ASSERT_NO_FATAL_FAILURE(allow(*store, id));
        ASSERT_EQ(store->saveProblem(), kDiskFull);
        ASSERT_EQ(approvedToday(), before + 1);
        // The journal holds the decision's record, and the mark of the write that failed.
        const auto contents = DecisionJournal::read(journal);
        std::string recordID;
        for (const auto& decision : contents.decisions)
            if (decision.entry.detail() == "make " + id)
                recordID = decision.entry.id();
        ASSERT_FALSE(recordID.empty());
        bool marked = false;
        for (const auto& counting : contents.countings)
            marked |= std::find(counting.ids.begin(), counting.ids.end(), recordID) != counting.ids.end();
        ASSERT_TRUE(marked) << "the failed write was marked in the journal first";

        switch (c.then) {
        case Then::crashWhileFull:
            store.reset();
            disk.makeRoom();
            break;
        case Then::roomRetryThenCrash:
            disk.makeRoom();
            store->retrySavesNow();
            ASSERT_FALSE(store->saveProblem());
            ASSERT_EQ(approvedToday(), before + 2);
            store.reset();
            break;
        case Then::quitWhileFull:
            store->flushForShutdown();
            ASSERT_TRUE(store->saveProblem());
            store.reset();
            disk.makeRoom();
            break;
        }
        store = makeStore(true);
        store->waitForWrites();
        EXPECT_EQ(approvedToday(), before + 2) << "each decision counted once";
        EXPECT_EQ(readFile(journal), "") << "folded, the journal is emptied";
        store.reset();
    }
}

TEST_F(FailingSavesTest, AQuitTheSystemAsksForAsksNothingAndSaysWhatTheJournalKeeps)
{
    // A folder where the timeline's file goes, once the store has read it: its saves fail, the
    // journal's lines do not.
    auto store = makeStore(true);
    const fs::path blocker = CVPaths::data() / "activity-timeline.json";
    fs::create_directories(blocker);
    ASSERT_NO_FATAL_FAILURE(allow(*store, "SIGTERM"));
    store->flushForShutdown();
    ASSERT_TRUE(store->saveProblem());
    ASSERT_TRUE(store->journalKeepsUnsaved());

    RecordedAlerts alerts;
    ScopedLogCapture log;
    const bool dropped = UnsavedAtQuit::settle({[&] { return store->saveProblem(); },
                                                [&] { store->retrySavesNow(); },
                                                [&] { return store->journalKeepsUnsaved(); }},
                                               alerts,
                                               false);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(alerts.shown.empty()) << "nobody may be there to answer";
    EXPECT_EQ(countLines(log, UnsavedAtQuit::toldAtQuit(*store->saveProblem(), true)), 1u);
    store.reset();

    // What the journal kept is in the timeline once the next start can write it.
    fs::remove(blocker);
    store = makeStore(true);
    store->waitForWrites();
    EXPECT_TRUE(timelineHolds("make SIGTERM"));
}
