/*
 * Tests DecisionJournal. The journal writes one JSON line per approval decision, with the record
 * and a counter name, to a file before the answer callback runs. It then rewrites the file to drop
 * the lines whose record the timeline has saved and the statistics have counted. While the path
 * cannot be written, it keeps lines in memory, reports them to UnsavedRecords and writes them on
 * retry(). read() parses the file line by line and counts the lines it cannot use. Other lines
 * name counted ids or carry "counting" marks, which give a month stats file and the day counters
 * expected after counting. countedIDs checks those marks against the stats files.
 */
#include "core/records/DecisionJournal.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/records/UnsavedRecords.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;
using TempFolder = corvelle::testing::ScopedTempDir;

namespace
{

// The timestamp is fixed. Session and outcome follow from the arguments, so the records differ,
// and the title follows the outcome.
ActivityTimelineEntry decision(const std::string& id, const std::string& outcome)
{
    return ActivityTimelineEntry(id,
                                 1'800'000'000.0,
                                 "session-" + id,
                                 "claude",
                                 ActivityTimelineEntry::Origin::hook,
                                 ActivityTimelineEntry::Kind::approvalDecision,
                                 outcome == "allow" ? "Allowed once" : "Approval denied",
                                 "rm -rf build",
                                 "Bash",
                                 outcome);
}

std::vector<std::string> ids(const DecisionJournal::Contents& contents)
{
    std::vector<std::string> out;
    for (const auto& d : contents.decisions)
        out.push_back(d.entry.id());
    return out;
}

} // namespace

TEST(DecisionJournal, TheLineIsInTheFileBeforeTheAnswerLeaves)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    DecisionJournal journal(file);
    std::vector<std::vector<std::string>> seenAtAnswer;
    for (const char* id : {"A", "B", "C"}) {
        // record takes the entry, the counter name, and a callback that runs when the answer may
        // leave. The callback reads the file from disk to capture what a crash at that moment
        // would leave.
        journal.record(decision(id, "allow"), "approved", [&] {
            // What a crash right now would leave on disk.
            seenAtAnswer.push_back(ids(DecisionJournal::read(file)));
        });
    }
    journal.sync();
    // Each answer already found its own line and all earlier ones in the file.
    const std::vector<std::vector<std::string>> expected = {{"A"}, {"A", "B"}, {"A", "B", "C"}};
    EXPECT_EQ(seenAtAnswer, expected);

    const auto contents = DecisionJournal::read(file);
    ASSERT_EQ(contents.decisions.size(), 3u);
    EXPECT_EQ(contents.decisions[1].entry, decision("B", "allow")) << "the whole record survives";
    // count holds the counter name that was passed to record.
    EXPECT_EQ(contents.decisions[1].count, "approved");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the agents' commands";
}

TEST(DecisionJournal, ReadsWhatACrashOrAHandLeft)
{
    // a has a count and b has none, so a line without a count still reads as a decision.
    const std::string a = dumpJson(Json{{"record", toJson(decision("A", "allow"))}, {"count", "approved"}});
    const std::string b = dumpJson(Json{{"record", toJson(decision("B", "deny"))}});
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> decisions;
        std::vector<std::string> counted;
        std::size_t unread;
    };
    // A last line without its newline is never trusted, even when whole, and counts as unread. A
    // broken line between good ones costs only itself. Counted lines may come anywhere and may
    // name ids with no decision. A valid counting mark goes to countings, not counted. Counting
    // marks whose file is a path or "..", is missing, or has a non-number counter are unread.
    const std::vector<Case> cases = {
        {"empty", "", {}, {}, 0},
        {"a last line cut short", a + "\n" + b.substr(0, b.size() / 2), {"A"}, {}, 1},
        {"a whole last line without its end", a + "\n" + b, {"A"}, {}, 1},
        {"a broken line between good ones", a + "\n{\"record\":\n" + b + "\n", {"A", "B"}, {}, 1},
        {"a record of the wrong shape", "{\"record\":{\"id\":1}}\n" + b + "\n", {"B"}, {}, 1},
        {"counted markers anywhere",
         "{\"counted\":[\"A\"]}\n" + a + "\n{\"counted\":[\"B\",\"X\"]}\n",
         {"A"},
         {"A", "B", "X"},
         0},
        {"blank lines", "\n\n" + a + "\n\n", {"A"}, {}, 0},
        {"a counting line",
         a + "\n{\"counting\":[\"A\"],\"file\":\"stats-2025-03.json\",\"after\":{\"12\":{\"approved\":5}}}\n",
         {"A"},
         {},
         0},
        {"counting lines naming a path, no file or a bad value",
         "{\"counting\":[\"A\"],\"file\":\"../stats-2025-03.json\",\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"file\":\"..\",\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"file\":\"stats-2025-03.json\",\"after\":{\"12\":{\"approved\":\"5\"}}}\n",
         {},
         {},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "decisions.journal";
        // The raw text is written as is, with no newline added.
        std::ofstream(file, std::ios::binary) << c.text;
        const auto contents = DecisionJournal::read(file);
        EXPECT_EQ(ids(contents), c.decisions);
        EXPECT_EQ(std::vector<std::string>(contents.counted.begin(), contents.counted.end()), c.counted);
        EXPECT_EQ(contents.unreadLines, c.unread);
    }
    // A file that does not exist reads as empty.
    EXPECT_TRUE(DecisionJournal::read("/nonexistent/decisions.journal").decisions.empty());
}

TEST(DecisionJournal, ALineCutShortByACrashDoesNotSwallowTheNextOne)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    const std::string a = dumpJson(Json{{"record", toJson(decision("A", "allow"))}, {"count", "approved"}});
    // The file ends in a 40-byte piece of a with no newline, as a crash during a write would
    // leave.
    std::ofstream(file, std::ios::binary) << a << "\n" << a.substr(0, 40);

    DecisionJournal journal(file);
    journal.record(decision("B", "deny"), "denied", nullptr);
    journal.sync();
    // markCounting returns true once the mark is written. after maps a day to counter values, and
    // only the file's name is kept.
    EXPECT_TRUE(journal.markCounting({"B"}, temp.path() / "stats-2025-03.json", {{"12", {{"denied", 1}}}}));
    const auto contents = DecisionJournal::read(file);
    EXPECT_EQ(ids(contents), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(contents.countings.size(), 1u);
    EXPECT_EQ(contents.countings[0].ids, std::vector<std::string>{"B"});
    EXPECT_EQ(contents.countings[0].file, "stats-2025-03.json") << "the name alone";
    EXPECT_EQ(contents.countings[0].after.at("12").at("denied"), 1);
    // The cut line is ended, never cut off: the fold keeps it aside.
    EXPECT_EQ(contents.unreadLines, 1u);
    // The cut piece is now followed by a newline, so B's line starts on a line of its own.
    EXPECT_NE(readFile(file).value_or("").find(a.substr(0, 40) + "\n"), std::string::npos);
}

TEST(DecisionJournal, TheFileHoldsOnlyWhatIsNotYetSavedElsewhere)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    DecisionJournal journal(file);
    // A: counted and saved; B: saved, its count not written; C: counted, its record taken after
    // the save was queued; D: a rule's decision the timeline has not taken yet.
    for (const char* id : {"A", "B", "C", "D"})
        journal.record(decision(id, "allow"), "approved", nullptr);
    journal.sync();
    // inTimeline reports that the timeline has taken a record. The mark taken here covers A and B
    // but not C.
    journal.inTimeline("A");
    journal.inTimeline("B");
    const auto mark = journal.timelineMark();
    journal.inTimeline("C");
    // The counting mark is written first, and counted then reports A and C as counted.
    EXPECT_TRUE(journal.markCounting({"A", "C"}, temp.path() / "stats-2025-03.json", {{"12", {{"approved", 2}}}}));
    journal.counted({"A", "C"});
    // Nothing is dropped yet, because no save of the timeline has been reported.
    EXPECT_EQ(ids(DecisionJournal::read(file)), (std::vector<std::string>{"A", "B", "C", "D"}));

    // The save covering A and B has landed. Only A is both saved and counted, so only A goes. B is
    // not counted, C is not in this save, and D is in neither.
    journal.timelineSaved(mark);
    auto contents = DecisionJournal::read(file);
    EXPECT_EQ(ids(contents), (std::vector<std::string>{"B", "C", "D"}));
    ASSERT_EQ(contents.countings.size(), 1u) << "a mark stays while a decision it names does";
    EXPECT_EQ(contents.unreadLines, 0u);

    // Now B is counted and C is saved, so only D remains. The counting mark goes as well, since
    // none of its ids are left.
    journal.timelineSaved(journal.timelineMark());
    journal.counted({"B"});
    contents = DecisionJournal::read(file);
    EXPECT_EQ(ids(contents), std::vector<std::string>{"D"});
    EXPECT_TRUE(contents.countings.empty());
    // Lines written after a cut follow it whole.
    journal.record(decision("E", "deny"), "denied", nullptr);
    journal.sync();
    EXPECT_EQ(ids(DecisionJournal::read(file)), (std::vector<std::string>{"D", "E"}));

    journal.inTimeline("D");
    journal.inTimeline("E");
    journal.counted({"D", "E"});
    journal.timelineSaved(journal.timelineMark());
    // Every decision is saved and counted, so the file is empty and no lines are kept in memory.
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(journal.keptLines(), 0u);
    // Nothing but the journal itself: no temporary of a cut stays beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"decisions.journal"});
}

TEST(DecisionJournal, ALongRunOfAnswersKeepsTheFileSmall)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    DecisionJournal journal(file);
    // As the store runs it: the socket thread journals, the timeline takes each record, the
    // statistics count it, and every thousand answers a save of each lands. The largest size is
    // the same whatever the length of the run (bench_DecisionJournal runs 200,000).
    std::uint64_t largest = 0;
    std::vector<std::string> batch;
    for (int i = 0; i < 20'000; ++i) {
        const std::string id = "D" + std::to_string(i);
        ASSERT_TRUE(journal.recordNow(decision(id, "allow"), "approved"));
        journal.inTimeline(id);
        batch.push_back(id);
        if (batch.size() == 1000) {
            // The after value for day 12 is i + 1, the running count of approvals so far.
            journal.markCounting(batch, temp.path() / "stats-2025-03.json", {{"12", {{"approved", i + 1}}}});
            journal.counted(batch);
            // The save was queued half a batch ago: the latest records wait for the next one.
            journal.timelineSaved(journal.timelineMark() - 500);
            batch.clear();
        }
        largest = std::max<std::uint64_t>(largest, journal.fileSize());
    }
    // 2u << 20 is 2 MiB.
    EXPECT_LT(largest, 2u << 20) << "bytes at most";
    EXPECT_LT(fs::file_size(file), 1u << 20);
    EXPECT_EQ(DecisionJournal::read(file).decisions.size(), 500u) << "what the last save did not hold";
}

TEST(DecisionJournal, WhatCannotBeWrittenIsToldKeptInMemoryAndWrittenOnceItCan)
{
    // make builds what stands at the path, and reason is a piece of the message expected in
    // UnsavedRecords.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "is a folder, not a file"},
        {"a named pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/full", [](const fs::path& at) { fs::create_symlink("/dev/full", at); }, "is a link"},
        {"a link to a file",
         [](const fs::path& at) {
             std::ofstream(at.string() + ".target") << "";
             fs::create_symlink(at.string() + ".target", at);
         },
         "is a link"},
        {"another user's file",
         [](const fs::path& at) {
             std::ofstream(at) << "";
             // Giving a file to another uid needs privileges, so this case fails at once where
             // that is not allowed.
             ASSERT_EQ(::chown(at.c_str(), ::geteuid() + 4242, ::getegid()), 0) << "cannot give the file away";
         },
         "no permission"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "decisions.journal";
        c.make(file);
        // The UnsavedRecords object is shared, so the test can see what the journal reports.
        const auto unsaved = std::make_shared<UnsavedRecords>();
        DecisionJournal journal(file, unsaved);
        bool answered = false;
        // The answer must still go out although the line could not be written.
        journal.record(decision("A", "allow"), "approved", [&] { answered = true; });
        journal.sync();
        EXPECT_TRUE(answered);
        // recordNow returns false when its line could not be written.
        EXPECT_FALSE(journal.recordNow(decision("B", "deny"), "denied"));
        // Only the file name is listed, not the full path.
        ASSERT_EQ(unsaved->files(), std::vector<std::string>{"decisions.journal"});
        EXPECT_NE(unsaved->reason().value_or("").find(c.reason), std::string::npos) << *unsaved->reason();
        // Both lines, A and B, are held in memory.
        EXPECT_EQ(journal.keptLines(), 2u);
        EXPECT_FALSE(journal.holdsEverything());
        // Still there, untouched: what stands at the path is not ours to replace.
        journal.retry();
        EXPECT_FALSE(unsaved->files().empty());
        // Only the other user's file is a regular file at the path. The folder, pipe and links
        // keep their type, so none of them was replaced.
        EXPECT_EQ(fs::symlink_status(file).type() == fs::file_type::regular,
                  std::string(c.name) == "another user's file");

        // Taken away: the next try writes both lines, the failure is over.
        fs::remove_all(file);
        // With the path free, retry writes both held lines and clears the reported failure.
        journal.retry();
        EXPECT_TRUE(unsaved->files().empty());
        EXPECT_TRUE(journal.holdsEverything());
        EXPECT_EQ(ids(DecisionJournal::read(file)), (std::vector<std::string>{"A", "B"}));
        journal.record(decision("C", "allow"), "approved", nullptr);
        journal.sync();
        EXPECT_EQ(ids(DecisionJournal::read(file)), (std::vector<std::string>{"A", "B", "C"}));
    }
}

TEST(DecisionJournal, AFileMadeReadOnlyWhileInUseIsToldAndTheLinesWait)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    const auto unsaved = std::make_shared<UnsavedRecords>();
    DecisionJournal journal(file, unsaved);
    ASSERT_TRUE(journal.recordNow(decision("A", "allow"), "approved"));
    // Read-only even for root: the file bound over itself, read-only. The open descriptor still
    // writes, so the journal is opened again, as after a cut.
    ASSERT_EQ(::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, file.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    // A new journal on the same path has to open the now read-only file.
    DecisionJournal reopened(file, unsaved);
    EXPECT_FALSE(reopened.recordNow(decision("B", "allow"), "approved"));
    EXPECT_NE(unsaved->reason().value_or("").find("read-only"), std::string::npos) << unsaved->reason().value_or("");
    // Only B's line is held; A was written before the remount.
    EXPECT_EQ(reopened.keptLines(), 1u);
    ASSERT_EQ(::umount2(file.c_str(), MNT_DETACH), 0);
    // After the bind mount is detached, retry writes B after A and the failure is cleared.
    reopened.retry();
    EXPECT_TRUE(unsaved->files().empty());
    EXPECT_EQ(ids(DecisionJournal::read(file)), (std::vector<std::string>{"A", "B"}));
}

TEST(DecisionJournal, OneThatCannotBeWrittenStillAnswersAndSaysSoOnce)
{
    TempFolder temp;
    // A folder where the file should be: no mode makes root's writes fail, this does.
    const fs::path file = temp.path() / "decisions.journal";
    fs::create_directories(file);
    ScopedLogCapture log;
    DecisionJournal journal(file);
    int answered = 0;
    for (const char* id : {"A", "B"})
        journal.record(decision(id, "allow"), "approved", [&] { ++answered; });
    journal.sync();
    EXPECT_EQ(answered, 2) << "the agent is never held back by a disk";
    std::size_t said = 0;
    for (const auto& line : log.lines())
        said += line.find("decisions not journaled in " + file.string()) != std::string::npos;
    EXPECT_EQ(said, 1u);
}

TEST(DecisionJournal, TheMonthFilesTellWhichMarkedCountsWentIn)
{
    // Marked: A and B to March's file, leaving day 12's "approved" at 5; C to April's, leaving
    // day 1's "denied" at 1 and "approved" at 2; O by an earlier version's "counted" line.
    const std::string journal = "{\"counted\":[\"O\"]}\n"
                                "{\"counting\":[\"A\",\"B\"],\"file\":\"stats-2025-03.json\","
                                "\"after\":{\"12\":{\"approved\":5}}}\n"
                                "{\"counting\":[\"C\"],\"file\":\"stats-2025-04.json\","
                                "\"after\":{\"01\":{\"approved\":2,\"denied\":1}}}\n";
    struct Case
    {
        const char* name;
        const char* march;
        const char* april;
        std::set<std::string> counted;
    };
    // In these cases a mark counts once each counter it names for its day is at or above the
    // stored value: March's 5 and 9 pass, while 3 and 4 do not. A value on another day or counter
    // does not help, and every named counter must be present. A month file that cannot be read
    // counts as not written, while the ids of a counted line always count.
    const std::vector<Case> cases = {
        {"no month file", nullptr, nullptr, {"O"}},
        {"March before its write", R"({"12":{"approved":3}})", nullptr, {"O"}},
        {"March written", R"({"12":{"approved":5}})", nullptr, {"A", "B", "O"}},
        {"March written, and later writes on top",
         R"({"12":{"approved":9},"13":{"approved":1}})",
         nullptr,
         {"A", "B", "O"}},
        {"another day holds the value", R"({"12":{"approved":4},"13":{"approved":5}})", nullptr, {"O"}},
        {"another counter holds the value", R"({"12":{"approved":4,"denied":5}})", nullptr, {"O"}},
        {"April half there", R"({"12":{"approved":4}})", R"({"01":{"approved":2}})", {"O"}},
        {"April written, March not", R"({"12":{"approved":4}})", R"({"01":{"approved":2,"denied":1}})", {"C", "O"}},
        {"a March file that does not read", R"({"12":{"approved":5})", nullptr, {"O"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        std::ofstream(temp.path() / "decisions.journal", std::ios::binary) << journal;
        if (c.march)
            std::ofstream(temp.path() / "stats-2025-03.json", std::ios::binary) << c.march;
        if (c.april)
            std::ofstream(temp.path() / "stats-2025-04.json", std::ios::binary) << c.april;
        const auto contents = DecisionJournal::read(temp.path() / "decisions.journal");
        ASSERT_EQ(contents.unreadLines, 0u);
        // countedIDs gets the folder so it can open the month files by the names stored in the
        // marks.
        EXPECT_EQ(DecisionJournal::countedIDs(contents, temp.path()), c.counted);
    }
}
