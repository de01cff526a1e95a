#include "core/records/StatsLog.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>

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
    return static_cast<double>(std::mktime(&parts));
}

std::string read(const fs::path& file)
{
    return corvelle::readFile(file).value_or("<missing>");
}

} // namespace

TEST(StatsLog, BumpsOfOneDayShareOnePrettySortedPrivateFile)
{
    TempFolder temp;
    const double seventh = localNoon(2025, 3, 7);
    StatsLog::bump("approved", seventh, temp.path());
    StatsLog::bump("approved", seventh + 3600, temp.path());

    const fs::path file = temp.path() / "stats-2025-03.json";
    EXPECT_EQ(StatsLog::monthFile(seventh, temp.path()), file);
    EXPECT_EQ(read(file), "{\n  \"07\": {\n    \"approved\": 2\n  }\n}");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    StatsLog::bump("denied", seventh, temp.path());
    StatsLog::bump("autoApproved", localNoon(2025, 3, 12), temp.path());
    EXPECT_EQ(read(file),
              "{\n  \"07\": {\n    \"approved\": 2,\n    \"denied\": 1\n  },\n"
              "  \"12\": {\n    \"autoApproved\": 1\n  }\n}");
    EXPECT_EQ(StatsLog::today(seventh, temp.path()), (Counters{{"approved", 2}, {"denied", 1}}));
    EXPECT_TRUE(StatsLog::today(localNoon(2025, 3, 8), temp.path()).empty());
    EXPECT_TRUE(StatsLog::today(localNoon(2025, 4, 7), temp.path()).empty());
}

TEST(StatsLog, NewMonthStartsNewFileAndLeavesThePreviousOne)
{
    TempFolder temp;
    StatsLog::bump("sessions", localNoon(2024, 12, 31), temp.path());
    const std::string december = read(temp.path() / "stats-2024-12.json");

    StatsLog::bump("sessions", localNoon(2025, 1, 1), temp.path());
    EXPECT_EQ(read(temp.path() / "stats-2024-12.json"), december);
    EXPECT_EQ(read(temp.path() / "stats-2025-01.json"), "{\n  \"01\": {\n    \"sessions\": 1\n  }\n}");
    EXPECT_EQ(StatsLog::totals(temp.path()), (Counters{{"sessions", 2}}));
}

TEST(StatsLog, MonthFileThatDoesNotReadIsMovedAsideBeforeBump)
{
    struct Case
    {
        const char* name;
        std::string content;
    };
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

        EXPECT_TRUE(StatsLog::today(date, temp.path()).empty());
        StatsLog::bump("approved", date, temp.path());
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
    ASSERT_TRUE(corvelle::writeFileAtomic(temp.path() / "stats-broken.json", R"({"15":{"approved":"ten"}})"));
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
    EXPECT_EQ(StatsLog::today(date, temp.path()).at("approved"), INT64_MAX);
    EXPECT_EQ(StatsLog::totals(temp.path()).at("approved"), INT64_MAX);
}

TEST(StatsLog, MascotLevelFollowsApprovalsAndSessions)
{
    struct Case
    {
        const char* name;
        Counters totals;
        int expected;
    };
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
