// The ledger's start: what an earlier run left in the journal goes into the timeline and the
// statistics once, whatever moment a crash interrupted that run or the fold itself, and nothing
// in it is lost on the way, however long the file or however broken its lines.
#include "core/records/DecisionLedger.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/records/ActivityTimeline.h"
#include "core/records/ActivityTimelineStorage.h"
#include "core/records/DecisionJournal.h"
#include "core/records/StatsLog.h"
#include "core/records/UnsavedRecords.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;
using TempFolder = corvelle::testing::ScopedTempDir;

namespace
{

constexpr double kNow = 1'800'000'100.0;

ActivityTimelineEntry decision(const std::string& id, const std::string& outcome)
{
    return ActivityTimelineEntry(id,
                                 1'800'000'000.0,
                                 "session-" + id,
                                 "claude",
                                 ActivityTimelineEntry::Origin::hook,
                                 ActivityTimelineEntry::Kind::approvalDecision,
                                 outcome == "allow" ? "Allowed once" : "Approval denied",
                                 "ls",
                                 "Bash",
                                 outcome);
}

// One start of the application's records in `folder`: the timeline read from its file, then
// the fold. `step` is called at each moment a crash could come.
DecisionLedger::Folded start(const fs::path& folder, const std::function<void(const std::string&)>& step = {})
{
    const auto unsaved = std::make_shared<UnsavedRecords>();
    ActivityTimelineStorage storage(folder / "activity-timeline.json", unsaved);
    ActivityTimeline timeline = storage.load(kNow);
    DecisionLedger ledger(folder, true, unsaved);
    const auto at = [&](const std::string& name) {
        if (step)
            step(name);
    };
    bool first = true;
    auto folded = ledger.fold({.take =
                                   [&](const ActivityTimelineEntry& entry) {
                                       if (first)
                                           at("set aside");
                                       first = false;
                                       ledger.taken(entry.id());
                                       return timeline.append(entry, kNow);
                                   },
                               .save =
                                   [&] {
                                       at("counted");
                                       const auto mark = ledger.timelineMark();
                                       if (!storage.flush(timeline))
                                           return false;
                                       ledger.timelineSaved(mark)();
                                       at("saved");
                                       return true;
                                   }});
    at("folded");
    return folded;
}

std::map<std::string, int> timelineIDs(const fs::path& folder)
{
    std::map<std::string, int> ids;
    ActivityTimelineStorage storage(folder / "activity-timeline.json");
    const ActivityTimeline timeline = storage.load(kNow);
    for (const auto& entry : timeline.entries())
        ++ids[entry.id()];
    return ids;
}

std::int64_t counter(const fs::path& folder, const std::string& name)
{
    const auto today = StatsLog::today(1'800'000'000.0, folder);
    const auto it = today.find(name);
    return it == today.end() ? 0 : it->second;
}

void copyFolder(const fs::path& from, const fs::path& to)
{
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

} // namespace

TEST(DecisionLedger, AFoldInterruptedAtAnyStepLosesNothingAndDoublesNothing)
{
    TempFolder temp;
    const fs::path before = temp.path() / "before";
    fs::create_directories(before);
    // What a killed run left: A saved and counted; B journaled only; C's count marked but its
    // month file never written; a line edited by hand and the last line cut short.
    {
        DecisionJournal journal(before / "decisions.journal");
        const auto mark = [&](const std::string& id) {
            return [&journal, id](const StatsLog::Write& write) {
                (void)journal.markCounting({id}, write.file, write.after);
            };
        };
        ASSERT_TRUE(journal.recordNow(decision("A", "allow"), "approved"));
        ASSERT_FALSE(StatsLog::bump({{"approved", 1'800'000'000.0}}, before, mark("A")).error);
        ASSERT_TRUE(journal.recordNow(decision("B", "allow"), "approved"));
        ASSERT_TRUE(journal.recordNow(decision("C", "deny"), "denied"));
        const fs::path scratch = temp.path() / "scratch";
        copyFolder(before, scratch);
        ASSERT_FALSE(StatsLog::bump({{"denied", 1'800'000'000.0}}, scratch, mark("C")).error);
        ActivityTimeline saved;
        saved.append(decision("A", "allow"), kNow);
        ASSERT_TRUE(ActivityTimelineStorage(before / "activity-timeline.json").flush(saved));
    }
    std::ofstream(before / "decisions.journal", std::ios::app) << "edited by hand\n{\"record\":{\"id\":\"to";
    const auto expectWhole = [&](const fs::path& folder) {
        EXPECT_EQ(timelineIDs(folder), (std::map<std::string, int>{{"A", 1}, {"B", 1}, {"C", 1}}));
        EXPECT_EQ(counter(folder, "approved"), 2);
        EXPECT_EQ(counter(folder, "denied"), 1);
        EXPECT_FALSE(fs::exists(DecisionLedger::asideFile(folder / "decisions.journal")));
        EXPECT_EQ(readFile(folder / "decisions.journal").value_or(""), "");
        const std::string bad = readFile(DecisionLedger::badFile(folder / "decisions.journal")).value_or("");
        EXPECT_NE(bad.find("edited by hand\n"), std::string::npos) << "kept aside, never dropped";
        EXPECT_NE(bad.find("{\"record\":{\"id\":\"to\n"), std::string::npos);
    };

    // The states a crash leaves at each step of the fold.
    std::map<std::string, fs::path> crashes;
    copyFolder(before, temp.path() / "run");
    const auto result = start(temp.path() / "run", [&](const std::string& step) {
        const fs::path snapshot = temp.path() / ("crash " + step);
        copyFolder(temp.path() / "run", snapshot);
        crashes[step] = snapshot;
    });
    EXPECT_EQ(result.decisions, 3u);
    EXPECT_EQ(result.added, 2u);
    EXPECT_EQ(result.recounted, 2u);
    EXPECT_EQ(result.unread, 2u);
    EXPECT_FALSE(result.kept);
    expectWhole(temp.path() / "run");
    ASSERT_EQ(crashes.size(), 4u);
    // Between the fold's mark of its counts and the month file's write.
    const fs::path unwritten = temp.path() / "crash marked";
    copyFolder(crashes["counted"], unwritten);
    fs::copy_file(StatsLog::monthFile(1'800'000'000.0, before),
                  StatsLog::monthFile(1'800'000'000.0, unwritten),
                  fs::copy_options::overwrite_existing);
    crashes["marked"] = unwritten;
    // A start that ended while it appended the newer journal to the one set aside: the copy cut
    // short, the newer file still there.
    const fs::path appending = temp.path() / "crash appending";
    copyFolder(crashes["set aside"], appending);
    {
        const std::string journal = readFile(DecisionLedger::asideFile(appending / "decisions.journal")).value_or("");
        std::ofstream(appending / "decisions.journal") << journal;
        std::ofstream(DecisionLedger::asideFile(appending / "decisions.journal"))
            << journal.substr(0, journal.size() / 2);
    }
    crashes["appending"] = appending;

    for (const auto& [step, folder] : crashes) {
        SCOPED_TRACE("crashed at: " + step);
        for (int again = 0; again < 2; ++again) {
            SCOPED_TRACE("start " + std::to_string(again + 1));
            const auto next = start(folder);
            EXPECT_FALSE(next.kept);
            expectWhole(folder);
        }
    }
}

TEST(DecisionLedger, AJournalOfAHundredMegabytesIsFoldedWhole)
{
    TempFolder temp;
    const fs::path journal = temp.path() / "decisions.journal";
    // A hundred lines of a megabyte that are no journal lines (what another program or a broken
    // disk may leave), one decision line of a megabyte (a field a later version may write), then
    // three decisions.
    const std::string bulk(1 << 20, 'x');
    {
        std::ofstream out(journal, std::ios::binary);
        for (int i = 0; i < 100; ++i)
            out << bulk << "\n";
        out << dumpJson(Json{{"record", toJson(decision("long", "allow"))}, {"count", "approved"}, {"note", bulk}})
            << "\n";
        for (const char* id : {"X", "Y", "Z"})
            out << dumpJson(Json{{"record", toJson(decision(id, "deny"))}, {"count", "denied"}}) << "\n";
    }
    ASSERT_GT(fs::file_size(journal), 100u << 20);

    const auto folded = start(temp.path());
    EXPECT_EQ(folded.decisions, 4u);
    EXPECT_EQ(folded.unread, 100u);
    const auto ids = timelineIDs(temp.path());
    for (const char* id : {"X", "Y", "Z", "long"})
        EXPECT_EQ(ids.count(id), 1u) << id;
    EXPECT_EQ(counter(temp.path(), "denied"), 3);
    EXPECT_EQ(counter(temp.path(), "approved"), 1);
    EXPECT_FALSE(fs::exists(DecisionLedger::asideFile(journal)));
    EXPECT_EQ(fs::file_size(DecisionLedger::badFile(journal)), 100u * (bulk.size() + 1)) << "every line kept aside";
}
