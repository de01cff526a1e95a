/*
 * Tests how session titles are found: Codex titles come from one shared index file, and Claude
 * titles come from each session's transcript under the projects folder. Helpers write fixture
 * files under a temporary HOME and build the search roots from that HOME. They then ask
 * SessionTitles::titles for one id at a time, with a chosen read chunk size. Transcript paths are
 * remembered for the whole process, so tests build ids from their temporary folder's name. Within
 * a test, steps depend on their order, because each lookup sees what earlier lookups left behind.
 */
#include "core/records/SessionTitles.h"

#include "core/base/Json.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using TempHome = testing::ScopedTempHome;

std::string titleLine(const std::string& title)
{
    // A finished transcript line carrying a custom title; the trailing line feed is what lets the
    // reader count it as complete.
    return dumpJson(Json{{"type", "custom-title"}, {"customTitle", title}, {"sessionId", "x"}}) + "\n";
}

std::string chatLine(const std::string& text)
{
    // A user chat line whose content can hold any text, which lets a test plant the title record's
    // type name inside an ordinary message.
    return dumpJson(Json{{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}}) + "\n";
}

void writeFile(const fs::path& path, const std::string& content, std::ios::openmode mode = std::ios::trunc)
{
    fs::create_directories(path.parent_path());
    // Binary mode keeps bytes exactly as given; std::ios::app grows a transcript past what was
    // already read, while std::ios::trunc replaces it and can make it shorter.
    std::ofstream(path, std::ios::binary | std::ios::out | mode) << content;
}

// The agents' usual places under the test's HOME.
SessionTitles::Roots homeRoots()
{
    // HOME is read at call time, so the roots follow whichever TempHome is alive in the calling
    // test.
    const fs::path home = std::getenv("HOME");
    return {home / ".codex" / "session_index.jsonl", home / ".claude" / "projects"};
}

std::optional<std::string> claudeTitle(const std::string& id, std::size_t chunk)
{
    // Asks about a single Claude session and turns an absent map entry into nullopt, so "no title"
    // and "no transcript found" compare the same.
    const auto found = SessionTitles::titles({{id, "claude"}}, homeRoots(), chunk);
    const auto it = found.find(id);
    if (it == found.end())
        return std::nullopt;
    return it->second;
}

// Transcript paths are remembered for the life of the process, so every test run needs ids of its own.
std::string uniqueID(const std::string& stem, const TempHome& home)
{
    // For example, stem "late-session" and a temporary folder named "home-1" give
    // "late-session-home-1".
    return stem + "-" + home.path().filename().string();
}

} // namespace

TEST(SessionTitles, CodexIndexLaterNameWinsAndEmptyNamesAreIgnored)
{
    TempHome home;
    writeFile(home.path() / ".codex" / "session_index.jsonl",
              "{\"id\":\"a\",\"thread_name\":\"First\"}\n"
              "not json\n"
              "\n"
              "[1,2]\n"
              "{\"id\":\"a\",\"thread_name\":\"Renamed\"}\n"
              "{\"id\":\"b\",\"thread_name\":\"Bee\"}\n"
              "{\"id\":\"b\",\"thread_name\":\"\"}\n"
              "{\"id\":\"c\",\"thread_name\":7}\n"
              "{\"id\":\"g\",\"thread_name\":\"Gemini's\"}\n");
    // "g" has a line in the Codex index but is asked as a gemini session, so it gets nothing; "c"
    // has a non-string name and "missing" has no line at all.
    const auto found = SessionTitles::titles(
        {{"a", "codex"}, {"b", "codex"}, {"c", "codex"}, {"missing", "codex"}, {"g", "gemini"}}, homeRoots());
    // "b" keeps "Bee" because a later empty name is skipped here, unlike a Claude transcript,
    // where an empty title clears the title.
    const std::map<std::string, std::string> expected = {{"a", "Renamed"}, {"b", "Bee"}};
    EXPECT_EQ(found, expected);
}

TEST(SessionTitles, ClaudeTranscriptIsReadIncrementally)
{
    // Each step changes the transcript, then asks for the title; a tiny chunk size makes lines
    // straddle reads.
    struct Step
    {
        const char* name;
        enum
        {
            append,
            replace
        } how;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // Expectations rely on the order of the steps: the cut Gamma line expects nullopt because the
    // empty title before it cleared Beta, and the 30 bytes without a line feed are not read yet;
    // the next step supplies bytes 30 onward.
    const std::vector<Step> steps = {
        {"first title", Step::append, chatLine("hi") + titleLine("Alpha"), "Alpha"},
        {"later title wins", Step::append, titleLine("Beta") + chatLine("more"), "Beta"},
        {"needle inside other text changes nothing",
         Step::append,
         chatLine("the \"custom-title\" record is fun"),
         "Beta"},
        {"empty title clears", Step::append, titleLine(""), std::nullopt},
        {"unfinished last line waits", Step::append, chatLine("x") + titleLine("Gamma").substr(0, 30), std::nullopt},
        {"its line feed arrives", Step::append, titleLine("Gamma").substr(30), "Gamma"},
        {"shrunk file is scanned from the start", Step::replace, titleLine("Delta"), "Delta"},
        {"emptied file gives nothing", Step::replace, "", std::nullopt},
    };
    // Chunk size 7 splits nearly every line across several reads, while the default size takes
    // each step in one read; both must give the same titles.
    for (const std::size_t chunk : {std::size_t(7), SessionTitles::kDefaultChunkBytes}) {
        SCOPED_TRACE(chunk);
        TempHome home;
        // The chunk size is part of the id, so the second pass never meets state remembered from
        // the first.
        const std::string id = uniqueID("sess-" + std::to_string(chunk), home);
        const auto path = home.path() / ".claude" / "projects" / "-Users-me-app" / (id + ".jsonl");
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            writeFile(path, step.bytes, step.how == Step::append ? std::ios::app : std::ios::trunc);
            EXPECT_EQ(claudeTitle(id, chunk), step.expected);
        }
    }
}

TEST(SessionTitles, ClaudeTranscriptIsLookedForUntilFoundThenRemembered)
{
    TempHome home;
    const std::string id = uniqueID("late-session", home);
    fs::create_directories(home.path() / ".claude" / "projects" / "other");
    // Only an unrelated project folder exists, so the search finds nothing; the next lookup shows
    // that a miss is not remembered.
    EXPECT_EQ(claudeTitle(id, 64), std::nullopt);

    const auto path = home.path() / ".claude" / "projects" / "proj" / (id + ".jsonl");
    writeFile(path, titleLine("Found"));
    EXPECT_EQ(claudeTitle(id, 64), "Found");

    // Once found, the path is kept: a moved transcript is not searched for again.
    const auto moved = home.path() / ".claude" / "projects" / "other" / (id + ".jsonl");
    fs::rename(path, moved);
    writeFile(moved, titleLine("Moved"), std::ios::app);
    // The remembered path no longer exists, so nothing is read, even though the moved file now
    // holds two titles.
    EXPECT_EQ(claudeTitle(id, 64), std::nullopt);
}

TEST(SessionTitles, ClaudeIdsThatCouldLeaveTheFolderAreRefused)
{
    TempHome home;
    const auto projects = home.path() / ".claude" / "projects";
    fs::create_directories(projects / "proj");
    // Reachable as "proj/../outside.jsonl" if an id could steer the path.
    writeFile(projects / "outside.jsonl", titleLine("Escaped"));
    // Dot, underscore and dash in an id are accepted, which shows that the refusals below are
    // about steering the path, not about those characters.
    const std::string plain = uniqueID("a.b_c-1", home);
    writeFile(projects / "proj" / (plain + ".jsonl"), titleLine("Plain"));
    struct Case
    {
        std::string id;
        std::optional<std::string> expected;
    };
    // Each refused id would point above or at the projects folder, or name nothing; only the plain
    // id finds its transcript.
    const std::vector<Case> cases = {
        {"../outside", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"proj/../../projects/outside", std::nullopt},
        {"", std::nullopt},
        {plain, "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(claudeTitle(c.id, 1024), c.expected);
    }
}

} // namespace corvelle
