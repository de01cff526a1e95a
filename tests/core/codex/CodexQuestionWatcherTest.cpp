/*
 * Tests CodexQuestionWatcher::scan, which is given a Codex sessions folder and a current time and
 * returns the pending user-input questions it finds. The helpers build JSONL logs from three kinds
 * of line: a session_meta head, a request_user_input function call, and filler. writeLog places
 * each log under home/.codex/sessions/YYYY/MM/DD, and setModified dates it. Each test that depends
 * on calendar days first pins TZ with ScopedTimeZone, so that "today" and "yesterday" are fixed
 * local dates.
 */
#include "core/codex/CodexQuestionWatcher.h"

#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

using TempDir = corvelle::testing::ScopedTempDir;

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone
{
public:
    // Calls tzset after setting TZ so that the C library's local-time conversions use the new zone
    // at once.
    explicit ScopedTimeZone(const char* zone)
    {
        m_zone.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        // The old zone must be back before the C library reads it again.
        m_zone.reset();
        ::tzset();
    }

private:
    std::optional<corvelle::testing::ScopedEnv> m_zone;
};

// Serializes one record as a single JSONL line ending in a newline.
std::string line(const Json& record)
{
    return dumpJson(record) + "\n";
}

// The payload's id and cwd are what the scanned questions report as sessionID and cwd, as the
// later tests check.
std::string meta(const std::string& id, const std::string& cwd)
{
    return line({{"type", "session_meta"}, {"payload", {{"id", id}, {"cwd", cwd}}}});
}

std::string question(const std::string& callId)
{
    // The arguments go into the record as a serialized JSON string, not as a nested object.
    const Json arguments = {{"questions", {{{"title", "Proceed?"}, {"options", {"Yes", "No"}}}}}};
    return line({{"type", "response_item"},
                 {"payload",
                  {{"type", "function_call"},
                   {"name", "request_user_input"},
                   {"call_id", callId},
                   {"arguments", dumpJson(arguments)}}}});
}

// Grows by exactly one byte per byte asked for, so filler(0).size() is the fixed cost of a filler
// line.
std::string filler(std::size_t bytes)
{
    return line(
        {{"type", "event_msg"}, {"payload", {{"type", "agent_message"}, {"message", std::string(bytes, 'x')}}}});
}

// Sets both access and modification times to whole seconds; any fraction of `when` is dropped.
void setModified(const fs::path& path, double when)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

fs::path writeLog(const fs::path& home, const std::string& day, const std::string& name, const std::string& content)
{
    const auto folder = home / ".codex" / "sessions" / day;
    fs::create_directories(folder);
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::vector<std::string> ids(const std::vector<CodexPendingQuestion>& questions)
{
    std::vector<std::string> result;
    for (const auto& q : questions)
        result.push_back(q.id);
    return result;
}

// 2026-03-09 00:30 in New York: the day before (8 March) had only 23 hours, so 86,400 s back
// lands on 7 March.
const double kAfterShortDay = *parseIso8601("2026-03-09T04:30:00Z");

} // namespace

// Each log is 60, 120 or 180 s old, well inside the age limit, so only its day folder decides
// whether it is found.
TEST(CodexQuestionWatcher, LooksInTodayAndCalendarYesterdayOnly)
{
    ScopedTimeZone zone("EST5EDT,M3.2.0,M11.1.0");
    TempDir home;
    const double now = kAfterShortDay;
    struct Case
    {
        const char* day;
        const char* call;
        bool found;
    };
    const std::vector<Case> cases = {
        {"2026/03/09", "call_today", true},
        {"2026/03/08", "call_yesterday", true},
        {"2026/03/07", "call_before", false},
    };
    double modified = now - 60;
    for (const auto& c : cases) {
        const auto path =
            writeLog(home.path(), c.day, std::string(c.call) + ".jsonl", meta("s", "/w") + question(c.call));
        setModified(path, modified);
        modified -= 60;
    }
    const auto found = ids(CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", now));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(std::find(found.begin(), found.end(), c.call) != found.end(), c.found);
    }
}

// Ages bracket 21,600 s: one 60 s under is found, while exactly 21,600 s is not, so the cut is
// strict. The extension must be ".jsonl" in lower case.
TEST(CodexQuestionWatcher, OnlyRecentJsonlLogsCount)
{
    ScopedTimeZone zone("UTC");
    TempDir home;
    const double now = *parseIso8601("2026-12-14T18:00:00Z");
    struct Case
    {
        const char* name;
        double age;
        bool found;
    };
    const std::vector<Case> cases = {
        {"call_fresh.jsonl", 60, true},
        {"call_almost.jsonl", 21600 - 60, true},
        {"call_exactly.jsonl", 21600, false},
        {"call_stale.jsonl", 21600 + 60, false},
        {"call_upper.JSONL", 60, false},
        {"call_other.json", 60, false},
    };
    for (const auto& c : cases) {
        // The call id is the file stem, so "call_upper.JSONL" carries "call_upper".
        const std::string call = fs::path(c.name).stem().string();
        setModified(writeLog(home.path(), "2026/12/14", c.name, meta("s", "/w") + question(call)), now - c.age);
    }
    const auto found = ids(CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", now));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string call = fs::path(c.name).stem().string();
        // Counts the matches rather than only finding one, so a log reported twice also fails.
        EXPECT_EQ(std::count(found.begin(), found.end(), call), c.found ? 1 : 0);
    }
}

TEST(CodexQuestionWatcher, NoSessionsFolderGivesNothing)
{
    TempDir home;
    EXPECT_TRUE(CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", nowUnix()).empty());
}

TEST(CodexQuestionWatcher, EightNewestLogsNewestFirst)
{
    ScopedTimeZone zone("UTC");
    TempDir home;
    const double now = *parseIso8601("2026-12-14T03:00:00Z");
    // Ten logs over both days, interleaved so listing order says nothing about age.
    std::vector<std::string> expected;
    // Log i is 100 + 10·i s old, so call_0 is newest. Days alternate and names run backwards
    // (call_0 is log-9), so neither folder nor name order matches age. Only the eight newest are
    // expected.
    for (int i = 0; i < 10; ++i) {
        const std::string call = "call_" + std::to_string(i);
        const char* day = i % 2 ? "2026/12/13" : "2026/12/14";
        const auto path = writeLog(
            home.path(), day, "log-" + std::to_string(9 - i) + ".jsonl", meta("s" + call, "/w") + question(call));
        setModified(path, now - 100 - 10 * i);
        if (i < 8)
            expected.push_back(call);
    }
    const auto questions = CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", now);
    EXPECT_EQ(ids(questions), expected);
    ASSERT_FALSE(questions.empty());
    // The session id is "s" + call, so the newest log's session is "scall_0".
    EXPECT_EQ(questions.front().sessionID, "scall_0");
}

// Builds a log of exactly 2,000,000 bytes. The question near the head is expected to be missed,
// and one at the very end to be found, while id and cwd still come from the first line.
TEST(CodexQuestionWatcher, LongLogIsReadFromItsTailWithMetadataFromItsHead)
{
    ScopedTimeZone zone("UTC");
    TempDir home;
    const double now = *parseIso8601("2026-12-14T12:00:00Z");
    struct Case
    {
        const char* name;
        bool lateQuestion;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"late question found", true, {"call_late"}},
        {"early question out of reach", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = meta("019b-session", "/Users/me/project") + question("call_early");
        const std::string tail = c.lateQuestion ? question("call_late") : std::string();
        // Stops adding 1000-byte filler once fewer than 1200 bytes of room would remain, leaving
        // at most 1200 bytes to fill.
        while (content.size() + 1200 + tail.size() < 2'000'000)
            content += filler(1000);
        const std::size_t rest = 2'000'000 - content.size() - tail.size();
        // Subtracting filler(0).size() makes the last filler line exactly `rest` bytes long. For
        // example, with 900 bytes left and a 60-byte overhead, filler(840) is 900 bytes.
        content += filler(rest - filler(0).size()) + tail;
        ASSERT_EQ(content.size(), 2'000'000u);
        // Both cases write the same file name, so the second case replaces the first case's log.
        const auto path = writeLog(home.path(), "2026/12/14", "long.jsonl", content);
        setModified(path, now - 5);

        const auto questions = CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", now);
        EXPECT_EQ(ids(questions), c.expected);
        if (!questions.empty()) {
            EXPECT_EQ(questions.front().sessionID, "019b-session");
            EXPECT_EQ(questions.front().cwd, "/Users/me/project");
        }
    }
}

TEST(CodexQuestionWatcher, FirstLineMustNameSessionAndFolder)
{
    ScopedTimeZone zone("UTC");
    TempDir home;
    const double now = *parseIso8601("2026-12-14T12:00:00Z");
    struct Case
    {
        const char* name;
        std::string head;
        bool found;
    };
    const std::vector<Case> cases = {
        {"leading blank lines are skipped", "\n\n" + meta("s", "/w"), true},
        {"no cwd", line({{"payload", {{"id", "s"}}}}), false},
        {"id not a string", line({{"payload", {{"id", 7}, {"cwd", "/w"}}}}), false},
        {"first line over the head size",
         line({{"payload", {{"id", "s"}, {"cwd", "/w"}, {"pad", std::string(131'072, 'p')}}}}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites log.jsonl, so each scan sees a single log and expects one question
        // or none.
        const auto path = writeLog(home.path(), "2026/12/14", "log.jsonl", c.head + question("call_q"));
        setModified(path, now - 5);
        EXPECT_EQ(CodexQuestionWatcher::scan(home.path() / ".codex" / "sessions", now).size(), c.found ? 1u : 0u);
    }
}

} // namespace corvelle
