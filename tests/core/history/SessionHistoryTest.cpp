#include "core/history/SessionHistory.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

class SessionHistoryTest : public ::testing::Test
{
protected:
    fs::path home() const
    {
        return m_home.path();
    }
    fs::path cacheFile() const
    {
        return home() / "data" / "history-cache.json";
    }
    /// A Claude Code transcript in a project folder, dated `date` (seconds since 1970).
    fs::path claude(const std::string& project, const std::string& id, const std::string& body, double date)
    {
        return write(home() / ".claude" / "projects" / project / (id + ".jsonl"), body, date);
    }
    fs::path codex(const std::string& name, const std::string& body, double date)
    {
        return write(home() / ".codex" / "sessions" / "2026" / "12" / "14" / name, body, date);
    }
    static fs::path write(const fs::path& path, const std::string& body, double date)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << body;
        setDate(path, date);
        return path;
    }
    static void setDate(const fs::path& path, double date)
    {
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(date);
        times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((date - static_cast<double>(times[0].tv_sec)) * 1e9);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static std::string userLine(const std::string& text)
    {
        return dumpJson({{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}}) + "\n";
    }
    static std::string cwdLine(const std::string& folder)
    {
        return dumpJson({{"type", "system"}, {"cwd", folder}}) + "\n";
    }
    Json cacheDocument() const
    {
        const auto bytes = readFile(cacheFile());
        return bytes ? parseJson(*bytes).value_or(Json()) : Json();
    }

    testing::ScopedTempHome m_home{"cv-history"};
};

TEST(SessionHistoryPrompt, FindsTheFirstUserPromptInEachShape)
{
    struct Case
    {
        const char* name;
        Json line;
        std::optional<std::string> prompt;
    };
    const std::string longText = "  \n" + std::string(200, 'x');
    const Case cases[] = {
        {"Claude text content", {{"type", "user"}, {"message", {{"role", "user"}, {"content", "fix it"}}}}, "fix it"},
        {"parts joined by one space",
         {{"message", {{"role", "user"}, {"content", {{{"text", "one"}}, {{"text", "two"}}}}}}},
         "one two"},
        {"tool results only", {{"message", {{"role", "user"}, {"content", {{{"tool_use_id", "t"}}}}}}}, std::nullopt},
        {"a part that is no object",
         {{"message", {{"role", "user"}, {"content", {{{"text", "a"}}, "b"}}}}},
         std::nullopt},
        {"command wrapper", {{"type", "user"}, {"message", {{"content", "<command-name>/clear"}}}}, std::nullopt},
        {"agents file", {{"type", "user"}, {"message", {{"content", "# AGENTS.md rules"}}}}, std::nullopt},
        {"image", {{"type", "user"}, {"message", {{"content", "[Image #1]"}}}}, std::nullopt},
        {"caveat", {{"type", "user"}, {"message", {{"content", "Caveat: the messages below"}}}}, std::nullopt},
        {"assistant", {{"message", {{"role", "assistant"}, {"content", "hello"}}}}, std::nullopt},
        {"Codex user message", {{"payload", {{"type", "user_message"}, {"message", "add tests"}}}}, "add tests"},
        {"user type on the line itself", {{"type", "user"}, {"content", "plain"}}, "plain"},
        {"trimmed and cut to 90", {{"type", "user"}, {"message", {{"content", longText}}}}, std::string(90, 'x')},
        {"blank", {{"type", "user"}, {"message", {{"content", " \n "}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionHistory::promptText(c.line), c.prompt);
    }
    // Ninety user-perceived characters, not bytes.
    const std::string accents = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "e\xCC\x81";
        return s;
    }();
    EXPECT_EQ(SessionHistory::promptText({{"type", "user"}, {"content", accents}}), accents.substr(0, 90 * 3));
}

TEST(SessionHistoryPrompt, CodexIdsAreTheTrailingUuid)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rollout-2026-12-14T09-47-30-019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f.jsonl",
         "019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f"},
        {"rollout-a-b-c.jsonl", "rollout-a-b-c"},
        {"rollout--a--b--c--d.jsonl", "rollout-a-b-c-d"},
    };
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SessionHistory::codexUUID(name), id);
    }
}

TEST_F(SessionHistoryTest, LineReaderHandsOverWholeLinesWithinItsBudget)
{
    std::vector<std::string> lines;
    const auto collect = [&](std::string_view line) {
        lines.emplace_back(line);
        return false;
    };
    const auto file = write(home() / "lines", "a\n\nb\nno line feed", 1e9);
    EXPECT_TRUE(SessionHistory::forEachLine(file, 1'000'000, collect));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b"}));

    // The budget is counted in whole 1 MiB chunks: a line that starts past the first chunk is
    // not read with a budget of one million bytes.
    lines.clear();
    const std::string filler(1u << 20, 'f');
    const auto big = write(home() / "big", filler + "\nsecond\n", 1e9);
    EXPECT_TRUE(SessionHistory::forEachLine(big, 1'000'000, collect));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(SessionHistory::forEachLine(big, 6'000'000, collect));
    EXPECT_EQ(lines, (std::vector<std::string>{filler, "second"}));

    // A handler that says stop ends the reading.
    int seen = 0;
    EXPECT_TRUE(SessionHistory::forEachLine(file, 1'000'000, [&](std::string_view) { return ++seen == 2; }));
    EXPECT_EQ(seen, 2);

    EXPECT_FALSE(SessionHistory::forEachLine(home() / "missing", 1'000'000, collect));
    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((home() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(SessionHistory::forEachLine(home() / "pipe", 1'000'000, collect));
}

TEST_F(SessionHistoryTest, LoadFindsPromptsFoldersAndIds)
{
    claude(
        "-work-app", "aaaa-1111", userLine("<command-name>/init") + cwdLine("/work/app") + userLine("real task"), 2e9);
    claude("-work-other", "bbbb-2222", userLine("no folder here"), 1.9e9);
    codex("rollout-2026-12-14T09-47-30-019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f.jsonl",
          dumpJson({{"type", "session_meta"}, {"payload", {{"cwd", "/work/codex"}}}}) + "\n"
              + dumpJson({{"payload", {{"type", "user_message"}, {"message", "codex task"}}}}) + "\n",
          1.95e9);
    // Files that are not transcripts are passed over.
    claude("-work-app", "notes", "x", 2.1e9);
    fs::rename(home() / ".claude/projects/-work-app/notes.jsonl", home() / ".claude/projects/-work-app/notes.txt");
    codex("other-file.jsonl", userLine("not a rollout"), 2.2e9);

    SessionHistory history(home(), cacheFile());
    const auto entries = history.load(30);
    const std::vector<ResumeEntry> expected = {
        {"aaaa-1111", "claude", "/work/app", "real task", 2e9},
        {"019b1f6e-3c2a-7d40-9e1f-0a1b2c3d4e5f", "codex", "/work/codex", "codex task", 1.95e9},
        {"bbbb-2222", "claude", home().string(), "no folder here", 1.9e9},
    };
    EXPECT_EQ(entries, expected);
}

// Where the walk's child finds the home folder its parent laid out.
constexpr const char* kChildHomeVariable = "CV_HISTORY_CHILD_HOME";

// Runs in a copy of this program started for it: it lowers its own limit of open files, which
// the test program must keep. Prints how many sessions two loads found and how many lines named
// the folder below the day.
TEST(SessionHistoryChild, DISABLED_WalksUnderATightDescriptorLimit)
{
    const char* home = std::getenv(kChildHomeVariable);
    ASSERT_NE(home, nullptr);
    // Every descriptor number up to the highest open one taken, so the limit leaves exactly
    // four to open: the sessions folder, the year, the month and the day.
    int highest = 2;
    for (int fd = 0; fd < 1024; ++fd)
        if (::fcntl(fd, F_GETFD) != -1)
            highest = fd;
    for (int fd = 0; fd < highest; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
            (void)::open("/dev/null", O_RDONLY);
    ScopedLogCapture log;
    SessionHistory history(home, fs::path(home) / "data" / "history-cache.json");
    const rlimit tight{static_cast<rlim_t>(highest + 1 + 4), static_cast<rlim_t>(highest + 1 + 4)};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::size_t found = history.load(30).size();
    found += history.load(30).size();
    std::size_t logged = 0;
    for (const auto& line : log.lines())
        logged += line.find("below") != std::string::npos ? 1 : 0;
    std::printf("walk: %zu %zu\n", found, logged);
    std::fflush(stdout);
}

TEST_F(SessionHistoryTest, TheCodexWalkGoesOnPastAFolderItCannotOpen)
{
    // Two days of Codex sessions, each day with a folder below it. The walk is run in a child
    // process that may open only as many files as the day's folders need: opening the folder
    // below fails there (too many open files, a fault that stops the walk whoever runs it; a
    // folder without permissions would not, as these tests run as root).
    for (const char* day : {"14", "15"}) {
        write(home() / ".codex" / "sessions" / "2026" / "12" / day / ("rollout-" + std::string(day) + ".jsonl"),
              userLine(std::string("task of the ") + day + "th"),
              2e9);
        fs::create_directories(home() / ".codex" / "sessions" / "2026" / "12" / day / "below" / "more");
    }
    std::string program = "/proc/self/exe";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string filter = "--gtest_filter=SessionHistoryChild.DISABLED_WalksUnderATightDescriptorLimit";
    char* arguments[] = {program.data(), disabled.data(), filter.data(), nullptr};
    std::vector<std::string> variables = {std::string(kChildHomeVariable) + "=" + home().string()};
    for (char** variable = environ; *variable; ++variable)
        variables.emplace_back(*variable);
    std::vector<char*> environment;
    for (auto& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    ::close(output[0]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    // Both days' sessions in each of the two loads; each folder that could not be opened said once.
    EXPECT_NE(printed.find("walk: 4 2\n"), std::string::npos) << printed;
}

TEST_F(SessionHistoryTest, EachAgentGivesUpToTheLimitNewestFirstClaudeFirstOnEqualDates)
{
    for (int i = 0; i < 40; ++i) {
        claude("p", "c" + std::to_string(i), userLine("claude " + std::to_string(i)), 1e9 + i * 10);
        codex("rollout-x-" + std::to_string(i) + ".jsonl", userLine("codex " + std::to_string(i)), 1e9 + i * 10 + 5);
    }
    claude("p", "same", userLine("claude same"), 3e9);
    codex("rollout-same.jsonl", userLine("codex same"), 3e9);

    SessionHistory history(home(), cacheFile());
    const auto entries = history.load(30);
    ASSERT_EQ(entries.size(), 60u);
    EXPECT_EQ(entries[0].task, "claude same");
    EXPECT_EQ(entries[1].task, "codex same");
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_GE(entries[i - 1].date, entries[i].date);
    // The oldest transcripts of each agent were never needed.
    EXPECT_EQ(entries.back().task, "claude 11");
}

TEST_F(SessionHistoryTest, CacheRemembersMissesAndIsNotReopenedWhileUnchanged)
{
    const auto file = claude("p", "miss", cwdLine("/w"), 1.5e9 + 0.25);
    SessionHistory history(home(), cacheFile());
    EXPECT_TRUE(history.load(30).empty());
    const Json row = cacheDocument()[file.string()];
    EXPECT_EQ(row, Json({{"mtime", 1.5e9 + 0.25}}));

    // Same date, new content: the remembered miss stands, so the file was not read again.
    write(file, userLine("now with a prompt"), 1.5e9 + 0.25);
    EXPECT_TRUE(SessionHistory(home(), cacheFile()).load(30).empty());
    // A new date reads it again.
    setDate(file, 1.6e9);
    const auto entries = SessionHistory(home(), cacheFile()).load(30);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].task, "now with a prompt");
    EXPECT_EQ(cacheDocument()[file.string()]["task"], "now with a prompt");
}

// Every opening of the palette loads; the cache file is replaced (written, synced, renamed) only
// when what it holds changed.
TEST_F(SessionHistoryTest, AnUnchangedCacheIsNotWrittenAgain)
{
    const auto file = claude("p", "first", userLine("task a"), 1.5e9);
    SessionHistory history(home(), cacheFile());
    ASSERT_EQ(history.load(30).size(), 1u);
    const auto inode = [this] {
        struct stat info
        {
        };
        return ::stat(cacheFile().c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));
    ASSERT_EQ(history.load(30).size(), 1u);
    EXPECT_EQ(inode(), written) << "nothing changed: not rewritten";

    claude("p", "second", userLine("task b"), 1.6e9);
    ASSERT_EQ(history.load(30).size(), 2u);
    EXPECT_NE(inode(), written) << "a new transcript is remembered";
    EXPECT_TRUE(cacheDocument().contains(file.string()));
}

TEST_F(SessionHistoryTest, AnUnreadableTranscriptIsTriedAgainAndAVanishedOneLeavesTheCache)
{
    // A named pipe where a transcript belongs cannot be read; it must not be remembered as a
    // miss, or the real file that takes its place with the same date would never be read.
    const auto path = home() / ".claude/projects/p/later.jsonl";
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    setDate(path, 1.7e9);
    const auto gone = claude("p", "gone", userLine("old task"), 1.1e9);
    {
        SessionHistory history(home(), cacheFile());
        EXPECT_EQ(history.load(30).size(), 1u);
        EXPECT_FALSE(cacheDocument().contains(path.string()));
        EXPECT_TRUE(cacheDocument().contains(gone.string()));

        fs::remove(path);
        write(path, userLine("readable now"), 1.7e9);
        fs::remove(gone);
        const auto entries = history.load(30);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].task, "readable now");
    }
    EXPECT_FALSE(cacheDocument().contains(gone.string()));
    EXPECT_TRUE(cacheDocument().contains(path.string()));
}

TEST_F(SessionHistoryTest, ABadCacheFileIsDiscardedWholeAndRewritten)
{
    const auto file = claude("p", "a", userLine("task a"), 1.2e9);
    fs::create_directories(cacheFile().parent_path());
    // The row for the transcript claims a miss, but the other row lacks "mtime": the whole file
    // is set aside, so the transcript is read.
    std::ofstream(cacheFile()) << dumpJson({{file.string(), {{"mtime", 1.2e9}}}, {"/x.jsonl", {{"id", "x"}}}});
    SessionHistory history(home(), cacheFile());
    const auto entries = history.load(30);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(cacheDocument()[file.string()]["task"], "task a");
    EXPECT_FALSE(cacheDocument().contains("/x.jsonl"));

    // Null members read as absent: a remembered miss.
    std::ofstream(cacheFile()) << dumpJson({{file.string(), {{"mtime", 1.2e9}, {"id", nullptr}, {"task", "t"}}}});
    EXPECT_TRUE(SessionHistory(home(), cacheFile()).load(30).empty());
}

TEST_F(SessionHistoryTest, NoTranscriptsStillWritesTheCache)
{
    fs::create_directories(home() / ".claude" / "projects");
    SessionHistory history(home(), cacheFile());
    EXPECT_TRUE(history.load(30).empty());
    EXPECT_EQ(cacheDocument(), Json::object());
}

} // namespace
} // namespace corvelle
