/*
 * Exercises ActivityTimelineStorage, which keeps an ActivityTimeline in one JSON file. save() may
 * queue writes, flush() writes, and destroying the storage writes whatever save last captured.
 * load(now) rebuilds the timeline through the append rules for that now. If the file cannot be
 * read, load moves it aside to a ".bad" copy and returns an empty timeline. The tests also check
 * that the file is one line, has mode 0600 and leaves no temporary files, and that a failed write
 * is logged while later saves still work.
 */
#include "core/records/ActivityTimelineStorage.h"

#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;
using corvelle::ActivityTimeline;
using corvelle::ActivityTimelineEntry;
using corvelle::ActivityTimelineStorage;

constexpr double kNow = 1'780'000'000.0;
constexpr double kDay = 86'400.0;

using TempFolder = corvelle::testing::ScopedTempDir;

// Every record's detail holds quotes and a slash, so JSON escaping is used on every write.
ActivityTimelineEntry record(const std::string& id, double timestamp, const std::string& session = "A")
{
    return ActivityTimelineEntry(id,
                                 timestamp,
                                 session,
                                 "claude",
                                 ActivityTimelineEntry::Origin::hook,
                                 ActivityTimelineEntry::Kind::activity,
                                 "Prompt submitted",
                                 "text with \"quotes\" and / slashes");
}

// Builds one stored entry by hand. The timestamp is unixTime shifted by kSecondsFrom1970To2001, so
// load has to shift it back. kind can be replaced by a name the decoder does not know.
std::string entryText(const std::string& id, double unixTime, const std::string& kind = "activity")
{
    return R"({"id":")" + id + R"(","timestamp":)" + std::to_string(unixTime - corvelle::kSecondsFrom1970To2001)
           + R"(,"sessionID":"A","source":"claude","origin":"hook","kind":")" + kind + R"(","title":"t"})";
}

} // namespace

TEST(ActivityTimelineStorage, ManySavesThenFlushLeaveTheLastSnapshot)
{
    TempFolder temp;
    const fs::path file = temp.path() / "activity-timeline.json";
    ActivityTimeline timeline;
    {
        ActivityTimelineStorage storage(file);
        // Forty saves follow each other quickly. Whatever the storage queues, only the flushed
        // final snapshot of 41 records may end up on disk.
        for (int i = 0; i < 40; ++i) {
            timeline.append(record("r" + std::to_string(i), kNow - 300 + i), kNow);
            storage.save(timeline);
        }
        timeline.append(record("last", kNow), kNow);
        storage.flush(timeline);

        const auto text = corvelle::readFile(file);
        ASSERT_TRUE(text.has_value());
        // No newline at all: the file is written compact.
        EXPECT_EQ(text->find('\n'), std::string::npos);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        // Only the owner may read and write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Loading with the same now must give back an equal timeline, so nothing was lost or
        // pruned on the way.
        const ActivityTimeline loaded = storage.load(kNow);
        EXPECT_EQ(loaded, timeline);
    }
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

TEST(ActivityTimelineStorage, DestructionWritesQueuedSavesAsCapturedAtTheCall)
{
    TempFolder temp;
    const fs::path file = temp.path() / "activity-timeline.json";
    ActivityTimeline timeline;
    ActivityTimeline saved;
    {
        ActivityTimelineStorage storage(file);
        for (int i = 0; i < 30; ++i) {
            timeline.append(record("r" + std::to_string(i), kNow - 100 + i), kNow);
            storage.save(timeline);
        }
        // saved is the last state handed to save(). The timeline changes afterwards, so the
        // storage must have taken its snapshot at the call.
        saved = timeline;
        // Changes after the last save must not reach the file.
        timeline.append(record("unsaved", kNow), kNow);
    }
    // A second storage on the same path reads what the destroyed one wrote.
    ActivityTimelineStorage reader(file);
    EXPECT_EQ(reader.load(kNow), saved);
}

TEST(ActivityTimelineStorage, LoadRebuildsTheTimelineAsOfNow)
{
    TempFolder temp;
    const fs::path file = temp.path() / "activity-timeline.json";
    // The file holds an expired entry, a duplicate id and entries out of time order. Load keeps
    // the first "fresh" (60 s old) and drops the second one (30 s) as a duplicate. It drops "old"
    // (8 days) as expired and sorts "earlier" (120 s) ahead.
    const std::string text = R"({"entries":[)" + entryText("fresh", kNow - 60) + "," + entryText("old", kNow - 8 * kDay)
                             + "," + entryText("earlier", kNow - 120) + "," + entryText("fresh", kNow - 30) + "]}";
    ASSERT_TRUE(corvelle::writeFileAtomic(file, text));

    ActivityTimelineStorage storage(file);
    const ActivityTimeline loaded = storage.load(kNow);
    ASSERT_EQ(loaded.entries().size(), 2u);
    EXPECT_EQ(loaded.entries()[0].id(), "earlier");
    EXPECT_EQ(loaded.entries()[1].id(), "fresh");
    EXPECT_EQ(loaded.entries()[1].timestamp(), kNow - 60);
}

TEST(ActivityTimelineStorage, UnreadableFileLoadsEmptyAndIsKeptAside)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> content; // absent: no file
        bool movedAside;
    };
    // A missing file and an empty entries array are normal empty timelines, and nothing is moved.
    // Anything that does not decode as a whole is moved byte for byte to the ".bad" copy. That
    // includes a file where only one entry has an unknown kind.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty entries", R"({"entries":[]})", false},
        {"not JSON", "this is not json", true},
        {"empty file", "", true},
        {"wrong shape", R"({"entries":{"id":"x"}})", true},
        {"one unknown kind",
         R"({"entries":[)" + entryText("a", kNow - 5) + "," + entryText("b", kNow - 4, "question") + "]}",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "activity-timeline.json";
        if (c.content) {
            ASSERT_TRUE(corvelle::writeFileAtomic(file, *c.content));
        }

        ActivityTimelineStorage storage(file);
        EXPECT_TRUE(storage.load(kNow).entries().empty());
        const auto aside = corvelle::readFile(temp.path() / "activity-timeline.json.bad");
        EXPECT_EQ(aside.has_value(), c.movedAside);
        if (c.movedAside) {
            EXPECT_EQ(aside, c.content);
        }

        // The next save starts a fresh file.
        const ActivityTimeline fresh({record("n", kNow)}, kNow);
        storage.flush(fresh);
        EXPECT_EQ(storage.load(kNow), fresh);
    }
}

TEST(ActivityTimelineStorage, FailedWriteIsLoggedAndLaterSavesStillWork)
{
    TempFolder temp;
    // The folder does not exist yet, so the first flush cannot write.
    const fs::path folder = temp.path() / "data";
    const ActivityTimeline timeline({record("a", kNow)}, kNow);
    ActivityTimelineStorage storage(folder / "activity-timeline.json");
    {
        corvelle::ScopedLogCapture log;
        storage.flush(timeline);
        ASSERT_EQ(log.lines().size(), 1u);
        // rfind from position 0 checks that the log line starts with this prefix.
        EXPECT_EQ(log.lines()[0].rfind("Corvelle: could not save activity timeline: ", 0), 0u);
    }
    // Once the folder exists, the next save and load succeed, so the earlier failure left nothing
    // stuck.
    ASSERT_TRUE(corvelle::ensureDirectory(folder));
    storage.save(timeline);
    EXPECT_EQ(storage.load(kNow), timeline);
}
