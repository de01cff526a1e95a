/*
 * Checks the append-only session history: each append adds one newline-terminated JSON line to a
 * file readable only by its owner, and load reads back at most a given number of lines from the
 * end of the file, newest first. The tests build sessions with a shared helper, write them through
 * append or through raw appendToFile, and compare what load returns.
 */
#include "core/records/SessionArchive.h"

#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using corvelle::ArchivedSession;
namespace SessionArchive = corvelle::SessionArchive;

using TempFolder = corvelle::testing::ScopedTempDir;

// Builds a session that differs only in its id and input tokens, so equality checks after a load
// rest on fixed times and counts; folder, task and host stay unset.
ArchivedSession session(const std::string& id, std::int64_t tokensIn = 0)
{
    ArchivedSession s;
    s.sessionId = id;
    s.source = "claude";
    s.startedAt = 1'750'000'000.0;
    s.endedAt = 1'750'000'600.5;
    s.tokensIn = tokensIn;
    s.tokensOut = 7;
    return s;
}

// Keeps load's order, so the cases check order as well as membership.
std::vector<std::string> ids(const std::vector<ArchivedSession>& sessions)
{
    std::vector<std::string> out;
    for (const auto& s : sessions)
        out.push_back(s.sessionId);
    return out;
}

} // namespace

TEST(SessionArchive, AppendCreatesPrivateFileAndAddsOneLinePerSession)
{
    TempFolder temp;
    const fs::path file = temp.path() / "history.jsonl";

    ASSERT_TRUE(SessionArchive::append(session("first"), file));
    const auto once = corvelle::readFile(file);
    ASSERT_TRUE(once.has_value());
    ASSERT_FALSE(once->empty());
    EXPECT_EQ(once->back(), '\n');
    // The first newline is the last character: one append gives one line.
    EXPECT_EQ(once->find('\n'), once->size() - 1);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits and keeps the permission bits, which must give
    // read and write to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Without folder, task and host those keys are left out; dates count from 2001.
    const auto json = corvelle::parseJson(once->substr(0, once->size() - 1));
    ASSERT_TRUE(json.has_value());
    EXPECT_FALSE(json->contains("folder"));
    EXPECT_FALSE(json->contains("task"));
    EXPECT_FALSE(json->contains("host"));
    // Stored times count from 2001, so 1,750,000,000 seconds from 1970 is written less the
    // 1970-to-2001 offset.
    EXPECT_EQ((*json)["startedAt"].get<double>(), 1'750'000'000.0 - corvelle::kSecondsFrom1970To2001);
    EXPECT_EQ((*json)["tokensOut"].get<std::int64_t>(), 7);

    ArchivedSession full = session("second", 42);
    full.folder = "/work/proj";
    // The quotes in the task check that escaping survives the round trip.
    full.task = "Fix the build \"now\"";
    full.host = "devbox";
    ASSERT_TRUE(SessionArchive::append(full, file));
    const auto twice = corvelle::readFile(file);
    ASSERT_TRUE(twice.has_value());
    // The first line is left byte for byte and the second is added after it, not rewritten.
    EXPECT_EQ(twice->substr(0, once->size()), *once);
    EXPECT_EQ(std::count(twice->begin(), twice->end(), '\n'), 2);

    const auto loaded = SessionArchive::load(10, file);
    ASSERT_EQ(loaded.size(), 2u);
    // Newest first: the later append comes back at index zero.
    EXPECT_EQ(loaded[0], full);
    EXPECT_EQ(loaded[1], session("first"));
}

TEST(SessionArchive, LoadReturnsNewestFirstWithinTheLastLines)
{
    struct Case
    {
        const char* name;
        int limit;
        std::optional<std::string> corruptLine; // replaces the fifth line
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"last two newest first", 2, std::nullopt, {"s5", "s4"}},
        {"corrupt last line still uses its place", 2, "{\"sessionId\":\"s5\",", {"s4"}},
        {"wrong type voids the line",
         2,
         R"({"sessionId":"s5","source":"c","startedAt":1,"endedAt":2,"tokensIn":1.5,"tokensOut":0})",
         {"s4"}},
        {"limit beyond the file", 50, std::nullopt, {"s5", "s4", "s3", "s2", "s1"}},
        {"zero", 0, std::nullopt, {}},
        {"negative counts as zero", -3, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "history.jsonl";
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE(SessionArchive::append(session("s" + std::to_string(i)), file));
        // The corrupt line is followed by a blank one, yet with a limit of two the result still
        // reaches s4, so the blank line takes no place while the corrupt one does.
        if (c.corruptLine)
            ASSERT_TRUE(corvelle::appendToFile(file, *c.corruptLine + "\n\n"));
        else
            ASSERT_TRUE(SessionArchive::append(session("s5"), file));
        EXPECT_EQ(ids(SessionArchive::load(c.limit, file)), c.expected);
    }
}

TEST(SessionArchive, MissingArchiveLoadsEmptyAndDefaultLocationFollowsHome)
{
    TempFolder temp;
    EXPECT_TRUE(SessionArchive::load(5, temp.path() / "history.jsonl").empty());

    const corvelle::testing::ScopedEnv home("HOME", temp.path().string());
    EXPECT_EQ(SessionArchive::url(), temp.path() / ".corvelle" / "data" / "history.jsonl");
}
