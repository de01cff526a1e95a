/*
 * Tests the usage loader, which turns a JSON cache file for one provider and the newest rollout
 * log of another into labelled percentage windows, and lists the providers found under HOME.
 * Helpers build log lines: a token-count record wrapping a rate_limits value, primary and
 * secondary windows, filler records of a chosen length, and a line without its newline. ScopedHome
 * makes load and claudeCacheURL resolve inside a temporary folder. The randomised and large-file
 * tests check that the backward chunked scan agrees with reading every line.
 */
#include "core/usage/UsageLoader.h"

#include "core/base/Json.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdlib.h>
#include <string>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using Window = ProviderUsage::Window;

using TempDir = corvelle::testing::ScopedTempDir;

// Points HOME at a temporary folder for the life of the test.
class ScopedHome
{
public:
    explicit ScopedHome(const fs::path& home)
        : m_home("HOME", std::string(home))
    {
    }

private:
    corvelle::testing::ScopedEnv m_home;
};

void writeText(const fs::path& path, const std::string& text)
{
    // Creating the parents lets one call write into nested date folders.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

void setAge(const fs::path& path, int secondsAgo)
{
    // Moves the modification time into the past, so rollouts can be ranked by age in seconds.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

// One token-count event line as Codex writes it; `limits` is the "rate_limits" value.
std::string tokenCount(const std::string& limits)
{
    // The trailing "}}" closes the payload and the record. For example, tokenCount("null") gives a
    // record whose rate_limits is null.
    return R"({"timestamp":"2026-12-14T09:00:00.000Z","type":"event_msg","payload":{"type":"token_count",)"
           R"("info":{"total_token_usage":{"input_tokens":10}},"rate_limits":)"
           + limits + "}}\n";
}

std::string codexWindowJson(double percent, int minutes, long resetsAt)
{
    // std::to_string prints a double with six decimals, so 22 becomes "22.000000", which still
    // parses as 22.
    return R"({"used_percent":)" + std::to_string(percent) + R"(,"window_minutes":)" + std::to_string(minutes)
           + R"(,"resets_at":)" + std::to_string(resetsAt) + "}";
}

std::string validLimits(double primary)
{
    // The primary window of 300 minutes labels as 5h, and the fixed secondary of 10080 minutes at
    // 7 percent labels as 7d. That is why the expected usage is {5h, primary} then {7d, 7}.
    return R"({"primary":)" + codexWindowJson(primary, 300, 1767225600) + R"(,"secondary":)"
           + codexWindowJson(7, 10080, 1767830400) + "}";
}

std::string chomp(std::string line)
{
    // Only called on text that ends in a newline; pop_back on an empty string would be undefined.
    line.pop_back();
    return line;
}

std::string otherRecord(std::size_t textLength)
{
    // The line's length grows with textLength, but it is never a token-count record.
    return R"({"type":"response_item","payload":{"type":"message","role":"assistant","text":")"
           + std::string(textLength, 'x') + "\"}}\n";
}

TEST(UsageLoader, WindowLabels)
{
    struct Case
    {
        std::optional<std::int64_t> minutes;
        const char* expected;
    };
    // Absent gives "now". Below 60 minutes the label is in minutes, negatives and zero included.
    // From 60 to 1439 minutes it is whole hours rounded down, so 90 gives 1h and 1439 gives 23h.
    // From 1440 on it is whole days.
    const Case cases[] = {
        {std::nullopt, "now"},
        {-5, "-5m"},
        {0, "0m"},
        {45, "45m"},
        {59, "59m"},
        {60, "1h"},
        {90, "1h"},
        {300, "5h"},
        {1439, "23h"},
        {1440, "1d"},
        {10080, "7d"},
        {43200, "30d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes ? std::to_string(*c.minutes) : "absent");
        EXPECT_EQ(UsageLoader::windowLabel(c.minutes), c.expected);
    }
}

TEST(UsageLoader, ParsesDatesFromNumbersTextsAndInternetDateTimes)
{
    struct Case
    {
        const char* name;
        Json input;
        std::optional<double> expected;
    };
    // Numbers are taken as seconds. Numeric text may carry a sign, a fraction or an exponent, but
    // no blanks, and nan and inf are refused. Date-time text must end in Z and carry no fraction
    // or offset. Other JSON kinds give nothing.
    const Case cases[] = {
        {"integer seconds", 1767225600, 1767225600.0},
        {"fractional seconds", 1767225600.25, 1767225600.25},
        {"seconds as text", "1767225600", 1767225600.0},
        {"fraction as text", "1767225600.5", 1767225600.5},
        {"exponent as text", "1.7672256e9", 1767225600.0},
        {"plus sign as text", "+100", 100.0},
        {"negative as text", "-86400", -86400.0},
        {"internet date-time", "2026-01-01T00:00:00Z", 1767225600.0},
        {"internet date-time in the afternoon", "2026-12-14T15:30:45Z", 1797262245.0},
        {"fractional internet date-time", "2026-01-01T00:00:00.500Z", std::nullopt},
        {"offset instead of Z", "2026-01-01T01:00:00+01:00", std::nullopt},
        {"no zone", "2026-01-01T00:00:00", std::nullopt},
        {"impossible month", "2026-13-01T00:00:00Z", std::nullopt},
        {"leading blank", " 1767225600", std::nullopt},
        {"trailing blank", "1767225600 ", std::nullopt},
        {"a word", "soon", std::nullopt},
        {"empty text", "", std::nullopt},
        {"not a number", "nan", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"absent", Json(), std::nullopt},
        {"boolean", true, std::nullopt},
        {"object", Json::object({{"seconds", 1}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UsageLoader::parseDate(c.input), c.expected);
    }
}

TEST(UsageLoader, ReadsTheClaudeCache)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::optional<ProviderUsage> expected;
    };
    // used_percentage is used only when it is a number; otherwise utilization is used. A window
    // with neither is dropped, and negative values are kept. A resets_at that does not parse
    // becomes nullopt. Windows come out 5h before 7d. Non-object windows, no usable window, a
    // non-object root and JSON that fails to parse all give nullopt.
    const Case cases[] = {
        {"both windows",
         R"({"five_hour":{"used_percentage":12.5,"resets_at":1767225600},)"
         R"("seven_day":{"used_percentage":140,"resets_at":"2026-01-08T00:00:00Z"}})",
         ProviderUsage{"Claude", {{"5h", 12.5, 1767225600.0}, {"7d", 140, 1767830400.0}}}},
        {"only seven days",
         R"({"seven_day":{"used_percentage":3}})",
         ProviderUsage{"Claude", {{"7d", 3, std::nullopt}}}},
        {"utilization stands in",
         R"({"five_hour":{"utilization":42,"resets_at":"later"}})",
         ProviderUsage{"Claude", {{"5h", 42, std::nullopt}}}},
        {"a percentage that is not a number falls back to utilization",
         R"({"five_hour":{"used_percentage":"50","utilization":10}})",
         ProviderUsage{"Claude", {{"5h", 10, std::nullopt}}}},
        {"a window with neither is left out",
         R"({"five_hour":{"resets_at":1},"seven_day":{"used_percentage":-1}})",
         ProviderUsage{"Claude", {{"7d", -1, std::nullopt}}}},
        {"windows that are not objects", R"({"five_hour":12,"seven_day":[{"used_percentage":3}]})", std::nullopt},
        {"no usable window", R"({"five_hour":{"resets_at":1}})", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"array", R"([{"five_hour":{"used_percentage":1}}])", std::nullopt},
        {"half-written file", R"({"five_hour":{"used_perc)", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is rewritten for each case, so nothing carries over except the path.
        const fs::path file = dir.path() / "rl-claude.json";
        writeText(file, c.content);
        EXPECT_EQ(UsageLoader::loadClaude(file), c.expected);
    }
    // A missing file gives nullopt rather than an error.
    EXPECT_EQ(UsageLoader::loadClaude(dir.path() / "missing.json"), std::nullopt);
}

TEST(UsageLoader, TakesTheNewestTokenCountRecordOfTheCodexLog)
{
    const std::string older = tokenCount(validLimits(11));
    const ProviderUsage newest{"Codex", {{"5h", 22, 1767225600.0}, {"7d", 7, 1767830400.0}}};
    struct Case
    {
        const char* name;
        std::string log;
        std::optional<ProviderUsage> expected;
    };
    // The newest record whose rate_limits is an object decides, even when it yields no windows,
    // and it then hides older ones. A null or array rate_limits does not count as such a record.
    // Type texts must match exactly. A window without a numeric window_minutes labels as "now",
    // and a window that is not an object is skipped.
    const Case cases[] = {
        {"last record wins", older + otherRecord(10) + tokenCount(validLimits(22)) + otherRecord(10), newest},
        {"no newline after the last record", older + chomp(tokenCount(validLimits(22))), newest},
        {"a single record without newline", chomp(tokenCount(validLimits(22))), newest},
        {"blank lines, CRLF and garbage are skipped",
         "\n\n" + older + "\r\n" + tokenCount(validLimits(22)) + "\r\n\n\nnot json\n{\"type\":\"event_msg\"",
         newest},
        {"the newest record without usable windows hides older ones",
         older + tokenCount(R"({"limit_id":"codex"})") + otherRecord(5),
         std::nullopt},
        {"a newest record with empty windows hides older ones",
         older + tokenCount(R"({"primary":{"window_minutes":300},"secondary":null})"),
         std::nullopt},
        {"records without rate limits are not token counts with limits",
         tokenCount(validLimits(22)) + tokenCount("null") + tokenCount("[]"),
         newest},
        {"other event types and inexact type texts are ignored",
         tokenCount(validLimits(22))
             + R"({"type":"event_msg ","payload":{"type":"token_count","rate_limits":{"primary":{"used_percent":1}}}})"
             + "\n"
             + R"({"type":"event_msg","payload":{"type":"Token_count","rate_limits":{"primary":{"used_percent":1}}}})"
             + "\n",
         newest},
        {"labels from window lengths",
         tokenCount(R"({"primary":{"used_percent":5},"secondary":{"used_percent":6,"window_minutes":90.5}})")
             + tokenCount(R"({"primary":{"used_percent":1,"window_minutes":45,"resets_at":"1767225600"}})"),
         ProviderUsage{"Codex", {{"45m", 1, 1767225600.0}}}},
        {"missing windows are skipped, absent lengths read as now",
         tokenCount(R"({"primary":"x","secondary":{"used_percent":5,"window_minutes":true}})"),
         ProviderUsage{"Codex", {{"now", 5, std::nullopt}}}},
        {"no matching record", otherRecord(100) + "{}\n", std::nullopt},
        {"empty log", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps older logs from competing with this case's log.
        TempDir sessions;
        // The log sits several folders below the sessions root, so loadCodex must search nested
        // folders.
        writeText(sessions.path() / "2026" / "12" / "14" / "rollout-2026-12-14T09-00-00-abc.jsonl", c.log);
        EXPECT_EQ(UsageLoader::loadCodex(sessions.path()), c.expected);
    }
}

// The log is read backwards in chunks; lines that cross chunk boundaries, huge lines and
// records at the very start must give the same answer as reading every line.
TEST(UsageLoader, BackwardScanFindsTheNewestRecordAcrossChunkBoundaries)
{
    // A fixed seed makes each failing round reproducible.
    std::mt19937 random(20261214);
    TempDir sessions;
    const fs::path log = sessions.path() / "rollout-a.jsonl";
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string text;
        std::optional<int> lastMatch;
        const int lines = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < lines; ++i) {
            // One case in six adds a matching record, one a record with null limits, one a blank
            // line and one garbage; the remaining two add ordinary records.
            switch (random() % 6) {
            case 0:
                // The primary percentage equals the line index, so the value found names the
                // record that was chosen.
                text += tokenCount(validLimits(i));
                lastMatch = i;
                break;
            case 1:
                text += tokenCount("null");
                break;
            case 2:
                text += "\n";
                break;
            case 3:
                // Not JSON, cheap to skip, and now and then far longer than a chunk.
                text += std::string(random() % 8 == 0 ? random() % 3000000 : random() % 140000, 'z') + "\n";
                break;
            default:
                text += otherRecord(random() % 20000);
                break;
            }
        }
        // Half of the rounds drop the final newline, which tests a last line with no terminator.
        if (random() % 2 && !text.empty() && text.back() == '\n')
            text.pop_back();
        writeText(log, text);
        const auto usage = UsageLoader::loadCodex(sessions.path());
        ASSERT_EQ(usage.has_value(), lastMatch.has_value());
        if (usage) {
            // The primary window is first, so its percentage must be the index of the last
            // matching line.
            EXPECT_EQ(usage->windows.at(0).usedPercentage, *lastMatch);
        }
    }
}

TEST(UsageLoader, BackwardScanReadsRecordsThatStraddleAChunkBoundary)
{
    TempDir sessions;
    const fs::path log = sessions.path() / "rollout-a.jsonl";
    const std::string newest = tokenCount(validLimits(33));
    const std::string older = tokenCount(validLimits(11));
    // The first chunks end 64 KiB and 192 KiB before the end of the file.
    for (const std::size_t boundary : {std::size_t{65536}, std::size_t{196608}}) {
        for (const std::size_t intoRecord : {std::size_t{0}, std::size_t{1}, newest.size() / 2, newest.size() - 1}) {
            SCOPED_TRACE(std::to_string(boundary) + " / " + std::to_string(intoRecord));
            // The record starts `boundary + intoRecord` bytes before the end of the file.
            const std::size_t after = boundary + intoRecord - newest.size();
            // The 500-byte filler line keeps the older record well away from the newest one.
            writeText(log, older + std::string(500, 'z') + "\n" + newest + std::string(after - 1, 'z') + "\n");
            const auto usage = UsageLoader::loadCodex(sessions.path());
            ASSERT_TRUE(usage);
            EXPECT_EQ(usage->windows.at(0).usedPercentage, 33);
        }
    }
}

// Builds one large log in a fixture whose temporary folder outlives the test body.
class LargeCodexLog : public ::testing::Test
{
protected:
    // `megabytes` of ordinary records between `head` and `tail`.
    void write(const std::string& head, const std::string& tail, std::size_t megabytes)
    {
        std::ofstream out(m_log, std::ios::binary);
        out << head;
        const std::string filler = otherRecord(2000);
        // Whole filler lines are written until at least the requested size is reached,
        // overshooting by less than one line.
        for (std::size_t written = 0; written < megabytes * 1024 * 1024; written += filler.size())
            out << filler;
        out << tail;
    }

    TempDir m_sessions;
    // Declared after m_sessions, so it is initialised from a folder that already exists.
    fs::path m_log = m_sessions.path() / "rollout-big.jsonl";
};

TEST_F(LargeCodexLog, NewestTokenCountWithoutWindowsWinsOverOlderOnes)
{
    // Across about 50 MiB of filler, the windowless "{}" record near the end must be found as the
    // newest one. It hides the 41 record just before it and the 40 record at the start.
    write(tokenCount(validLimits(40)), tokenCount(validLimits(41)) + tokenCount("{}") + otherRecord(300), 50);
    EXPECT_EQ(UsageLoader::loadCodex(m_sessions.path()), std::nullopt);
}

TEST_F(LargeCodexLog, FindsARecordAtTheVeryStart)
{
    // Every line is parsed on the way back, so a smaller log keeps the test quick.
    write(tokenCount(validLimits(40)), otherRecord(300), 3);
    const auto usage = UsageLoader::loadCodex(m_sessions.path());
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->windows.at(0).usedPercentage, 40);
}

TEST(UsageLoader, NewestRolloutIsTheLatestVisibleRolloutItem)
{
    TempDir dir;
    const fs::path root = dir.path();
    writeText(root / "2026/12/13/rollout-old.jsonl", "a");
    writeText(root / "2026/12/14/rollout-new.jsonl", "b");
    writeText(root / "2026/12/14/notes.txt", "c");
    writeText(root / ".hidden/rollout-hidden.jsonl", "d");
    writeText(root / "2026/.rollout-dot.jsonl", "e");
    writeText(root / "2026/12/14/rollout-x.txt", "f");
    // With ages of 300, 100 and 200 seconds, the 100-second rollout is newest. The notes file and
    // the hidden entries, all with age 0, are ignored because of their names or folders.
    setAge(root / "2026/12/13/rollout-old.jsonl", 300);
    setAge(root / "2026/12/14/rollout-new.jsonl", 100);
    setAge(root / "2026/12/14/rollout-x.txt", 200);
    setAge(root / "2026/12/14/notes.txt", 0);
    setAge(root / ".hidden/rollout-hidden.jsonl", 0);
    setAge(root / "2026/.rollout-dot.jsonl", 0);
    EXPECT_EQ(UsageLoader::newestRollout(root), root / "2026/12/14/rollout-new.jsonl");

    // Any extension counts.
    setAge(root / "2026/12/14/rollout-x.txt", 50);
    EXPECT_EQ(UsageLoader::newestRollout(root), root / "2026/12/14/rollout-x.txt");

    // A missing root and a root that is a file both give nullopt.
    EXPECT_EQ(UsageLoader::newestRollout(root / "missing"), std::nullopt);
    EXPECT_EQ(UsageLoader::newestRollout(root / "2026/12/14/notes.txt"), std::nullopt);
}

TEST(UsageLoader, AmongEqualDatesTheFirstRolloutMetWins)
{
    TempDir dir;
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"rollout-a.jsonl", "rollout-b.jsonl", "rollout-c.jsonl"}) {
        writeText(dir.path() / name, name);
        fs::last_write_time(dir.path() / name, when);
    }
    // The walk meets the entries in the folder's own order.
    const fs::path firstMet = fs::directory_iterator(dir.path())->path();
    EXPECT_EQ(UsageLoader::newestRollout(dir.path()), firstMet);
}

TEST(UsageLoader, LoadListsClaudeBeforeCodexFromTheHomeFolder)
{
    TempDir home;
    ScopedHome scopedHome(home.path());
    // A HOME with neither source gives an empty list.
    EXPECT_TRUE(UsageLoader::load().empty());

    writeText(home.path() / ".codex/sessions/2026/12/14/rollout-1.jsonl", tokenCount(validLimits(22)));
    auto providers = UsageLoader::load();
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].provider, "Codex");

    // The cache path is fixed relative to HOME, so writing there makes load pick it up.
    EXPECT_EQ(UsageLoader::claudeCacheURL(), home.path() / ".corvelle/cache/rl-claude.json");
    writeText(UsageLoader::claudeCacheURL(), R"({"five_hour":{"used_percentage":1}})");
    providers = UsageLoader::load();
    // With both sources present, the cache-file provider is listed before the rollout-log
    // provider.
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0].provider, "Claude");
    EXPECT_EQ(providers[1].provider, "Codex");

    // Removing the rollout folder leaves only the cache-file provider, so each provider is
    // reported independently.
    fs::remove_all(home.path() / ".codex");
    providers = UsageLoader::load();
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].provider, "Claude");
}

} // namespace
} // namespace corvelle
