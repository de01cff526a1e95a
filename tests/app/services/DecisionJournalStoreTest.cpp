// The store with its journal of decisions, as the application runs it: whichever road decides, the
// decision's record is on disk before the agent hears the answer, and a start after a crash puts
// what the crash cost back into the timeline and the statistics, once.
#include "app/prefs/CVSettings.h"
#include "app/services/ControlDesk.h"
#include "app/services/EventStore.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"
#include "core/records/DecisionJournal.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

class DecisionJournalStoreTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
    }

    fs::path journalFile() const
    {
        return CVPaths::data() / "decisions.journal";
    }

    void makeStore()
    {
        store.reset();
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        options.decisionJournal = true;
        store = std::make_unique<EventStore>(clock, options);
        ASSERT_TRUE(spinUntil([this] { return store->folderPolicies().known(); }));
    }

    // What the hook of request `id` got, and what the journal held at that moment.
    struct Answer
    {
        std::optional<CVDecision> decision;
        DecisionJournal::Contents journalThen;
    };
    PendingApproval request(const std::string& id, const std::string& detail = "rm -rf build")
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = "session-" + id;
        m.tool = "Bash";
        m.detail = detail;
        m.cwd = "/work/app";
        return PendingApproval{id,
                               m,
                               [this, id](const CVReply& reply) {
                                   // What a crash at this very moment would leave on disk.
                                   auto journal = DecisionJournal::read(journalFile());
                                   std::lock_guard lock(mutex);
                                   answers[id] = Answer{reply.decision, std::move(journal)};
                               },
                               clock.now()};
    }

    // The final decision records of a session, in the timeline.
    std::vector<ActivityTimelineEntry> decisions(const std::string& id) const
    {
        std::vector<ActivityTimelineEntry> out;
        for (const auto& e : store->timeline().entries("session-" + id))
            if (e.kind() == ActivityTimelineEntry::Kind::approvalDecision)
                out.push_back(e);
        return out;
    }

    std::int64_t counter(const std::string& name) const
    {
        if (store)
            store->waitForWrites();
        const auto today = StatsLog::today(clock.now());
        const auto it = today.find(name);
        return it == today.end() ? 0 : it->second;
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock{1'800'000'000.0};
    std::unique_ptr<EventStore> store;
    std::mutex mutex;
    std::map<std::string, Answer> answers;
};

} // namespace

TEST_F(DecisionJournalStoreTest, EveryRoadJournalsTheRecordBeforeTheAnswerLeaves)
{
    struct Road
    {
        const char* name;
        std::function<void(DecisionJournalStoreTest&, ControlDesk&)> decide;
        CVDecision expected;
        std::string outcome;
    };
    const std::vector<Road> roads = {
        {"card, key or client: allow",
         [](auto& t, auto&) { t.store->resolve(testRoad(), t.store->pending().front(), CVDecision::allow); },
         CVDecision::allow,
         "allow"},
        {"card, key or client: deny",
         [](auto& t, auto&) { t.store->resolve(testRoad(), t.store->pending().front(), CVDecision::deny); },
         CVDecision::deny,
         "deny"},
        {"approve all",
         [](auto& t, auto&) { t.store->approveAll(testRoad(), std::nullopt); },
         CVDecision::allow,
         "allow"},
        {"an answer to a question",
         [](auto& t, auto&) { t.store->answer(testRoad(), t.store->pending().front(), {"yes"}); },
         CVDecision::allow,
         "allow"},
        {"the socket thread's own approve",
         [](auto&, auto& desk) { ASSERT_TRUE(desk.decide(std::nullopt, CVDecision::allow)); },
         CVDecision::allow,
         "allow"},
        {"the socket thread's own deny",
         [](auto&, auto& desk) { ASSERT_TRUE(desk.decide(std::nullopt, CVDecision::deny)); },
         CVDecision::deny,
         "deny"},
        {"returned at quit", [](auto& t, auto&) { t.store->flushForShutdown(); }, CVDecision::ask, "ask"},
    };
    int n = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        makeStore();
        auto desk = std::make_shared<ControlDesk>();
        desk->setFastDecisions(true);
        store->setDesk(desk);
        const std::string id = "R" + std::to_string(n++);
        store->enqueue(request(id));
        ASSERT_EQ(store->pending().size(), 1u);
        road.decide(*this, *desk);
        store->recordDecided(deskDecision(id, road.expected));
        store->waitForAnswers();

        std::lock_guard lock(mutex);
        ASSERT_EQ(answers.count(id), 1u) << "the agent got no answer";
        const Answer& answer = answers[id];
        EXPECT_EQ(answer.decision, road.expected);
        const auto recorded = decisions(id);
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded.front().outcome(), road.outcome);
        // The journal named this very record before the agent heard of it.
        bool journaled = false;
        for (const auto& line : answer.journalThen.decisions)
            journaled |= line.entry.id() == recorded.front().id() && line.entry.outcome() == road.outcome;
        EXPECT_TRUE(journaled) << "the answer left before its record was on disk";
    }
}

TEST_F(DecisionJournalStoreTest, RuleDecisionsAreJournaledBeforeTheirAnswersToo)
{
    makeStore();
    CVSettings::d().set("yoloUntil", clock.now() + 60);
    store->enqueue(request("Y"));
    store->waitForAnswers();
    std::lock_guard lock(mutex);
    ASSERT_EQ(answers.count("Y"), 1u);
    EXPECT_EQ(answers["Y"].decision, CVDecision::allow);
    ASSERT_EQ(answers["Y"].journalThen.decisions.size(), 1u);
    const auto& line = answers["Y"].journalThen.decisions.front();
    EXPECT_EQ(line.entry.title(), "Allowed by timed bypass");
    EXPECT_EQ(line.count, "yolo");
}

TEST_F(DecisionJournalStoreTest, AStartFoldsWhatACrashLeftOnceWhereverTheCrashCame)
{
    // The states a crash can leave a decision in: journaled, and perhaps already in the saved
    // timeline, perhaps already marked as counted (its count then handed to the statistics).
    struct Case
    {
        const char* name;
        bool inTimelineFile;
        bool counted;
    };
    const std::vector<Case> cases = {
        {"journaled only", false, false},
        {"its record saved, its count not", true, false},
        {"counted, its record not saved", false, true},
        {"saved and counted", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "F" + std::to_string(n++);
        makeStore();
        const std::int64_t before = counter("approved");
        store->enqueue(request(id));
        store->resolve(testRoad(), store->pending().front(), CVDecision::allow);
        store->waitForAnswers();
        const ActivityTimelineEntry decided = decisions(id).front();
        // Gone without its quit: the timeline's save was still waiting; the counts were written
        // as the store's writer ended, the write marked in the journal first.
        store.reset();
        ASSERT_EQ(counter("approved"), before + 1);
        std::string journal = readFile(journalFile()).value_or("");
        ASSERT_NE(journal.find(decided.id()), std::string::npos);
        if (!c.counted) {
            // A crash before the count: neither its mark nor the count itself.
            std::string kept;
            for (std::size_t start = 0; start < journal.size();) {
                const auto end = journal.find('\n', start);
                const std::string line = journal.substr(start, end - start + 1);
                if (line.find("\"counting\"") == std::string::npos)
                    kept += line;
                start = end + 1;
            }
            ASSERT_NE(kept, journal);
            journal = kept;
            auto month = parseJson(readFile(StatsLog::monthFile(clock.now())).value_or(""));
            ASSERT_TRUE(month);
            for (auto& [day, counts] : month->items())
                if (counts.contains("approved"))
                    counts["approved"] = counts["approved"].get<std::int64_t>() - 1;
            std::ofstream(StatsLog::monthFile(clock.now()), std::ios::trunc) << dumpJson(*month);
            ASSERT_EQ(counter("approved"), before);
        }
        ActivityTimeline timeline;
        if (c.inTimelineFile)
            timeline.append(decided, clock.now());
        std::ofstream(CVPaths::data() / "activity-timeline.json", std::ios::trunc) << dumpJson(toJson(timeline));
        // And the line the kill cut short.
        std::ofstream(journalFile(), std::ios::trunc) << journal << "{\"record\":{\"id\":\"torn";

        // Folded at the first start; a second start finds nothing more to add.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            makeStore();
            ASSERT_EQ(decisions(id).size(), 1u);
            EXPECT_EQ(decisions(id).front(), decided);
            EXPECT_EQ(counter("approved"), before + 1) << "counted once";
            EXPECT_EQ(readFile(journalFile()), "") << "folded, the journal is emptied";
            const auto onDisk = readFile(CVPaths::data() / "activity-timeline.json").value_or("");
            EXPECT_NE(onDisk.find(decided.id()), std::string::npos) << "the timeline file holds it";
        }
    }
}

TEST_F(DecisionJournalStoreTest, ACrashAroundAStatisticsWriteCountsEveryDecisionOnce)
{
    // Two decisions counted in two writes, then a kill. The month file a crash leaves holds the
    // counts of the writes made before it; each write was marked in the journal just before.
    struct Case
    {
        const char* name;
        // How many of the two writes the month file lacks: 0, killed after the last write; 1,
        // between the second mark and its write; 2, neither went in.
        int writesUndone;
    };
    const std::vector<Case> cases = {
        {"after the last write", 0},
        {"before the second write", 1},
        {"before the first write", 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeStore();
        const std::int64_t before = counter("approved");
        std::vector<std::string> ids;
        for (int i = 0; i < 2; ++i) {
            ids.push_back("W" + std::to_string(n++));
            store->enqueue(request(ids.back()));
            store->resolve(testRoad(), store->pending().front(), CVDecision::allow);
            store->waitForAnswers();
            ASSERT_EQ(counter("approved"), before + i + 1);
        }
        store.reset();
        if (c.writesUndone > 0) {
            auto month = parseJson(readFile(StatsLog::monthFile(clock.now())).value_or(""));
            ASSERT_TRUE(month);
            for (auto& [day, counts] : month->items())
                if (counts.contains("approved"))
                    counts["approved"] = counts["approved"].get<std::int64_t>() - c.writesUndone;
            ASSERT_TRUE(writeFileAtomic(StatsLog::monthFile(clock.now()), dumpJson(*month)));
            ASSERT_EQ(counter("approved"), before + 2 - c.writesUndone);
        }

        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            makeStore();
            EXPECT_EQ(counter("approved"), before + 2) << "each decision counted once";
            for (const auto& id : ids)
                EXPECT_EQ(decisions(id).size(), 1u);
            EXPECT_EQ(readFile(journalFile()), "") << "folded, the journal is emptied";
        }
    }
}

TEST_F(DecisionJournalStoreTest, AJournalThatCannotBeWrittenIsAFailingSaveAndEveryAnswerStillLeaves)
{
    struct Case
    {
        const char* name;
        // Puts the obstacle in place, before the store starts or, `whileRunning`, after its first
        // decision was journaled and saved.
        std::function<void(const fs::path&)> make;
        bool whileRunning;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a folder",
         [](const fs::path& at) { fs::create_directories(at); },
         false,
         "~/.corvelle/data/decisions.journal is a folder, not a file"},
        {"a named pipe",
         [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         false,
         "~/.corvelle/data/decisions.journal is not a regular file"},
        {"a link to /dev/full",
         [](const fs::path& at) { fs::create_symlink("/dev/full", at); },
         false,
         "~/.corvelle/data/decisions.journal is a link, not a file"},
        // Bound read-only over itself: read-only even for root, who runs these tests.
        {"made read-only while running",
         [](const fs::path& at) {
             ASSERT_EQ(::mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
             ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
                 << std::strerror(errno);
         },
         true,
         "~/.corvelle/data is on a read-only disk"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.whileRunning)
            c.make(journalFile());
        makeStore();
        if (c.whileRunning) {
            const std::string first = "U" + std::to_string(n++);
            store->enqueue(request(first));
            store->resolve(testRoad(), store->pending().front(), CVDecision::allow);
            store->waitForAnswers();
            ASSERT_EQ(counter("approved") > 0, true);
            // The timeline's save lands: the journal lets the decision go and lets the file go.
            clock.advance(5);
            store->waitForWrites();
            ASSERT_EQ(readFile(journalFile()), "");
            c.make(journalFile());
        }
        const std::string id = "U" + std::to_string(n++);
        store->enqueue(request(id));
        store->resolve(testRoad(), store->pending().front(), CVDecision::allow);
        store->waitForAnswers();
        {
            std::lock_guard lock(mutex);
            ASSERT_EQ(answers.count(id), 1u) << "the agent got no answer";
            EXPECT_EQ(answers[id].decision, CVDecision::allow);
        }
        // The panel's and the tray's line.
        ASSERT_TRUE(spinUntil([&] { return store->saveProblem().has_value(); }));
        EXPECT_NE(store->saveProblem()->find(c.reason), std::string::npos) << *store->saveProblem();
        // The decision is kept in memory and saved with the timeline at quit.
        store->flushForShutdown();
        ASSERT_EQ(decisions(id).size(), 1u);
        const auto saved = readFile(CVPaths::data() / "activity-timeline.json").value_or("");
        EXPECT_NE(saved.find(decisions(id).front().id()), std::string::npos);
        EXPECT_FALSE(store->saveProblem()) << "at quit, everything the journal had to keep is saved";
        store.reset();
        if (c.whileRunning) {
            ASSERT_EQ(::umount2(journalFile().c_str(), MNT_DETACH), 0);
        }
        fs::remove_all(journalFile());
    }
}

TEST_F(DecisionJournalStoreTest, ThreeDecisionsBehindSixtySixMegabytesOfEarlierLinesReachTheTimeline)
{
    // An earlier run's journal: 66 MB of earlier lines, then three decisions whose only record it
    // is. The earlier lines: a megabyte of decisions long since saved, and 65 lines of a megabyte
    // that are no journal lines (a journal line's reading costs the same by the byte; these keep
    // the test quick).
    const std::string bulk(1 << 20, 'x');
    std::vector<std::string> lastIDs;
    {
        std::ofstream out(journalFile(), std::ios::binary);
        for (int i = 0; out.tellp() < (1 << 20); ++i) {
            const ActivityTimelineEntry entry("old-" + std::to_string(i),
                                              clock.now() - 100,
                                              "session-old" + std::to_string(i % 20),
                                              "claude",
                                              ActivityTimelineEntry::Origin::hook,
                                              ActivityTimelineEntry::Kind::approvalDecision,
                                              "Allowed once",
                                              std::string("ls"),
                                              std::string("Bash"),
                                              std::string("allow"));
            out << dumpJson(Json{{"record", toJson(entry)}}) << "\n";
        }
        for (int i = 0; i < 65; ++i)
            out << bulk << "\n";
        for (const char* id : {"L1", "L2", "L3"}) {
            const ActivityTimelineEntry entry(std::string("last-") + id,
                                              clock.now() - 10,
                                              std::string("session-") + id,
                                              "claude",
                                              ActivityTimelineEntry::Origin::hook,
                                              ActivityTimelineEntry::Kind::approvalDecision,
                                              "Allowed once",
                                              std::string("make"),
                                              std::string("Bash"),
                                              std::string("allow"));
            out << dumpJson(Json{{"record", toJson(entry)}, {"count", "approved"}}) << "\n";
            lastIDs.push_back(entry.id());
        }
    }
    ASSERT_GT(fs::file_size(journalFile()), 66u << 20);
    const std::int64_t before = counter("approved");
    // A start, a clean quit, and another start.
    makeStore();
    store->flushForShutdown();
    makeStore();
    for (const char* id : {"L1", "L2", "L3"})
        EXPECT_EQ(decisions(id).size(), 1u) << id;
    const auto saved = readFile(CVPaths::data() / "activity-timeline.json").value_or("");
    for (const auto& id : lastIDs)
        EXPECT_NE(saved.find(id), std::string::npos) << id;
    EXPECT_EQ(counter("approved"), before + 3);
    EXPECT_EQ(readFile(journalFile()), "");
    EXPECT_FALSE(fs::exists(CVPaths::data() / "decisions.journal.folding"));
}
