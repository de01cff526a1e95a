/*
 * Tests StatsLog's per-month counter files. bump adds one to a named counter for a local day,
 * today reads one day's counters, totals sums every stats file in a folder, holds checks a month
 * file against expected values, and mascotLevel maps totals to a level. Each month is kept in
 * "stats-YYYY-MM.json" as an object of two-digit days, each mapping counter names to integers. The
 * file is written pretty-printed with sorted keys and mode 0600. A month file that does not read
 * is renamed with ".bad" before a bump writes the month again. The batched bump tells a callback
 * about each month's write before making it, and returns the bumps it could not save together with
 * their positions.
 */
#include "core/records/StatsLog.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace StatsLog = corvelle::StatsLog;
using Counters = corvelle::StatsLog::Counters;

using TempFolder = corvelle::testing::ScopedTempDir;

// Noon of a local calendar day, so the tests hold in any time zone.
double localNoon(int year, int month, int day)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    // A tm_isdst of -1 lets mktime work out daylight saving itself, and noon keeps an hour's shift
    // from moving the time into a neighbouring day.
    return static_cast<double>(std::mktime(&parts));
}

std::string read(const fs::path& file)
{
    // A missing or unreadable file reads as "<missing>", so absence can be compared the same way
    // as content.
    return corvelle::readFile(file).value_or("<missing>");
}

} // namespace

TEST(StatsLog, BumpsOfOneDayShareOnePrettySortedPrivateFile)
{
    TempFolder temp;
    const double seventh = localNoon(2025, 3, 7);
    StatsLog::bump("approved", seventh, temp.path());
    // An hour later on the same day adds to the same counter: 1 + 1 = 2.
    StatsLog::bump("approved", seventh + 3600, temp.path());

    const fs::path file = temp.path() / "stats-2025-03.json";
    EXPECT_EQ(StatsLog::monthFile(seventh, temp.path()), file);
    // Exact text is compared: two-space indent and no final line feed, so any change to the layout
    // fails here.
    EXPECT_EQ(read(file), "{\n  \"07\": {\n    \"approved\": 2\n  }\n}");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for anyone
    // else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    StatsLog::bump("denied", seventh, temp.path());
    StatsLog::bump("autoApproved", localNoon(2025, 3, 12), temp.path());
    EXPECT_EQ(read(file),
              "{\n  \"07\": {\n    \"approved\": 2,\n    \"denied\": 1\n  },\n"
              "  \"12\": {\n    \"autoApproved\": 1\n  }\n}");
    EXPECT_EQ(StatsLog::today(seventh, temp.path()), (Counters{{"approved", 2}, {"denied", 1}}));
    // Another day in the same month, and the same day in another month, both read as empty.
    EXPECT_TRUE(StatsLog::today(localNoon(2025, 3, 8), temp.path()).empty());
    EXPECT_TRUE(StatsLog::today(localNoon(2025, 4, 7), temp.path()).empty());
}

TEST(StatsLog, NewMonthStartsNewFileAndLeavesThePreviousOne)
{
    TempFolder temp;
    StatsLog::bump("sessions", localNoon(2024, 12, 31), temp.path());
    const std::string december = read(temp.path() / "stats-2024-12.json");

    StatsLog::bump("sessions", localNoon(2025, 1, 1), temp.path());
    // December's file is byte for byte the same after January's bump.
    EXPECT_EQ(read(temp.path() / "stats-2024-12.json"), december);
    EXPECT_EQ(read(temp.path() / "stats-2025-01.json"), "{\n  \"01\": {\n    \"sessions\": 1\n  }\n}");
    // totals adds across both month files: 1 + 1 = 2.
    EXPECT_EQ(StatsLog::totals(temp.path()), (Counters{{"sessions", 2}}));
}

TEST(StatsLog, MonthFileThatDoesNotReadIsMovedAsideBeforeBump)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
    // Each content fails in a different way: cut-off JSON, the wrong top-level type, a count that
    // is not an integer, and a day that is not an object.
    const Case cases[] = {
        {"not JSON", "{\"07\": {\"approved\": 4"},
        {"array", "[1, 2]"},
        {"count with a fraction", "{\"07\": {\"approved\": 4.5}}"},
        {"day not an object", "{\"07\": 3}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const double date = localNoon(2025, 3, 7);
        const fs::path file = temp.path() / "stats-2025-03.json";
        ASSERT_TRUE(corvelle::writeFileAtomic(file, c.content));

        // A month file that does not read counts as having no counters.
        EXPECT_TRUE(StatsLog::today(date, temp.path()).empty());
        StatsLog::bump("approved", date, temp.path());
        // The broken text is kept unchanged beside the new file, and the day starts again from 1,
        // not from the 4 in the broken file.
        EXPECT_EQ(read(temp.path() / "stats-2025-03.json.bad"), c.content);
        EXPECT_EQ(StatsLog::today(date, temp.path()), (Counters{{"approved", 1}}));
    }
}

TEST(StatsLog, TotalsSumEveryReadableStatsFile)
{
    TempFolder temp;
    StatsLog::bump("approved", localNoon(2025, 2, 3), temp.path());
    StatsLog::bump("approved", localNoon(2025, 2, 4), temp.path());
    StatsLog::bump("sessions", localNoon(2025, 3, 1), temp.path());
    // Any file named "stats-…" counts when its shape is right, whatever its suffix.
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "stats-old-copy", R"({"15":{"approved":10,"yolo":2}})"));
    // A string count makes the whole file unreadable, so none of its entries are added.
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "stats-broken.json", R"({"15":{"approved":"ten"}})"));
    // Only names that begin with "stats-" are read, so this file and history.jsonl add nothing,
    // and neither does a folder that has the prefix.
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "my-stats-2025-01.json", R"({"01":{"approved":100}})"));
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "history.jsonl", R"({"01":{"approved":100}})"));
    fs::create_directory(temp.path() / "stats-folder");

    EXPECT_EQ(StatsLog::totals(temp.path()), (Counters{{"approved", 12}, {"sessions", 1}, {"yolo", 2}}));
    EXPECT_TRUE(StatsLog::totals(temp.path() / "missing").empty());
}

TEST(StatsLog, CountsAtTheLimitDoNotOverflow)
{
    TempFolder temp;
    const double date = localNoon(2025, 5, 20);
    ASSERT_TRUE(
        corvelle::writeFileAtomic(temp.path() / "stats-2025-05.json", R"({"20":{"approved":9223372036854775807}})"));
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "stats-x.json", R"({"01":{"approved":5}})"));
    StatsLog::bump("approved", date, temp.path());
    // One more approval stays at INT64_MAX instead of wrapping; totals likewise stays at the limit
    // when it adds the other file's 5.
    EXPECT_EQ(StatsLog::today(date, temp.path()).at("approved"), INT64_MAX);
    EXPECT_EQ(StatsLog::totals(temp.path()).at("approved"), INT64_MAX);
}

TEST(StatsLog, EachMonthsWriteIsToldBeforeItIsMadeWithTheValuesItLeaves)
{
    TempFolder temp;
    const fs::path march = temp.path() / "stats-2025-03.json";
    const fs::path april = temp.path() / "stats-2025-04.json";
    ASSERT_TRUE(corvelle::writeFileAtomic(march, R"({"12":{"approved":3,"denied":7}})"));
    // Bumps for two months are interleaved; positions index this vector, so March owns 0, 2 and 3,
    // and April owns 1.
    const std::vector<StatsLog::Bump> bumps = {
        {"approved", localNoon(2025, 3, 12)},
        {"denied", localNoon(2025, 4, 1)},
        {"approved", localNoon(2025, 3, 12) + 60},
        {"sessions", localNoon(2025, 3, 13)},
    };
    std::vector<StatsLog::Write> told;
    std::vector<std::string> onDiskWhenTold;
    // The callback reads the file at the moment it is told, which shows the write has not been
    // made yet.
    const auto unsaved = StatsLog::bump(bumps, temp.path(), [&](const StatsLog::Write& write) {
        told.push_back(write);
        onDiskWhenTold.push_back(read(write.file));
    });
    EXPECT_TRUE(unsaved.bumps.empty());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].file, march);
    EXPECT_EQ(told[0].positions, (std::vector<std::size_t>{0, 2, 3}));
    // after lists only the counters the write changes: approved 3 + 2 = 5 and a new sessions 1;
    // denied, left at 7, is absent.
    EXPECT_EQ(told[0].after, (StatsLog::Month{{"12", {{"approved", 5}}}, {"13", {{"sessions", 1}}}}))
        << "only the counters it moves";
    EXPECT_EQ(onDiskWhenTold[0], R"({"12":{"approved":3,"denied":7}})") << "told before the write";
    EXPECT_EQ(told[1].file, april);
    EXPECT_EQ(told[1].positions, std::vector<std::size_t>{1});
    EXPECT_EQ(told[1].after, (StatsLog::Month{{"01", {{"denied", 1}}}}));
    // April's file did not exist yet when its write was announced.
    EXPECT_EQ(onDiskWhenTold[1], "<missing>");
    for (const auto& write : told) {
        SCOPED_TRACE(write.file.string());
        // holds confirms that each announced after value is now met on disk.
        EXPECT_TRUE(StatsLog::holds(write.file, write.after));
    }

    // A month file that cannot be moved aside is not written: its counts come back with their
    // places, and nothing is told of a write that is not made.
    TempFolder blocked;
    // A folder in place of April's file does not read, and a non-empty folder already at the
    // ".bad" name stops it from being moved aside.
    fs::create_directories(blocked.path() / "stats-2025-04.json");
    fs::create_directories(blocked.path() / "stats-2025-04.json.bad" / "full");
    told.clear();
    const auto left =
        StatsLog::bump(bumps, blocked.path(), [&](const StatsLog::Write& write) { told.push_back(write); });
    // Only April's bump, at position 1, comes back; March was still saved and announced.
    ASSERT_TRUE(left.error);
    EXPECT_EQ(left.positions, std::vector<std::size_t>{1});
    ASSERT_EQ(left.bumps.size(), 1u);
    EXPECT_EQ(left.bumps[0].name, "denied");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].file, blocked.path() / "stats-2025-03.json");
}

TEST(StatsLog, AMonthHoldsValuesWhenEveryCounterReachesThem)
{
    TempFolder temp;
    const fs::path file = temp.path() / "stats-2025-03.json";
    ASSERT_TRUE(corvelle::writeFileAtomic(file, R"({"12":{"approved":5,"denied":1}})"));
    struct Case
    {
        const char* name;
        StatsLog::Month values;
        bool held;
    };
    // holds is true when each listed counter of each listed day is at least the given value;
    // counters and days that are not listed are not checked.
    const std::vector<Case> cases = {
        {"equal", {{"12", {{"approved", 5}, {"denied", 1}}}}, true},
        {"below", {{"12", {{"approved", 2}}}}, true},
        {"one above", {{"12", {{"approved", 5}, {"denied", 2}}}}, false},
        {"a counter it lacks", {{"12", {{"sessions", 1}}}}, false},
        {"a day it lacks", {{"13", {{"approved", 1}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatsLog::holds(file, c.values), c.held);
    }
    // A missing file never holds, even for a zero value.
    EXPECT_FALSE(StatsLog::holds(temp.path() / "stats-2025-04.json", {{"12", {{"approved", 0}}}})) << "missing";
    ASSERT_TRUE(corvelle::writeFileAtomic(file, R"({"12":{"approved":5})"));
    // A file that does not read never holds either.
    EXPECT_FALSE(StatsLog::holds(file, {{"12", {{"approved", 1}}}})) << "does not read";
}

TEST(StatsLog, MascotLevelFollowsApprovalsAndSessions)
{
    struct Case
    {
        const char* name;
        Counters totals;
        int expected;
    };
    // Only approved, autoApproved and sessions are added up. From the cases: below 50 is level 1,
    // 50 is level 2, 250 is level 3, and 1000 is level 4. 4999 + 1 = 5000 reaches level 5.
    const Case cases[] = {
        {"nothing", {}, 1},
        {"49 approvals", {{"approved", 49}}, 1},
        {"30 approvals and 20 sessions", {{"approved", 30}, {"sessions", 20}}, 2},
        {"auto approvals count", {{"autoApproved", 50}}, 2},
        {"other counters ignored", {{"denied", 10'000}, {"yolo", 10'000}, {"approved", 1}}, 1},
        {"249", {{"sessions", 249}}, 2},
        {"250", {{"sessions", 250}}, 3},
        {"999 sessions", {{"sessions", 999}}, 3},
        {"1000", {{"approved", 500}, {"autoApproved", 500}}, 4},
        {"4999", {{"approved", 4999}}, 4},
        {"4999 approvals and 1 session", {{"approved", 4999}, {"sessions", 1}}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatsLog::mascotLevel(c.totals), c.expected);
    }
}
