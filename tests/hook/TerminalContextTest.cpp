/*
 * Checks the terminal-context readers against real git repositories built in temporary folders,
 * and the process helpers that run a program, walk the process ancestry and read the environment.
 * Each git test creates its own repository through makeRepository, then changes files or branches
 * and compares what gitInfo and diffStat return. Two tests inspect how git itself is started: one
 * plants a file-system monitor script that must never run, and the other records every git start
 * through trace2 and demands exactly two runs with lock-free, monitor-free options. The shell
 * tests cover trimming, failures and a time limit that must stop hanging children.
 */
#include "hook/TerminalContext.h"

#include "core/base/Json.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using namespace corvelle::TerminalContext;
namespace fs = std::filesystem;
using corvelle::testing::write;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

// Runs git for test set-up; the paths come from mkdtemp and need no quoting beyond single quotes.
void git(const fs::path& folder, const std::string& arguments)
{
    // git is run by absolute path with a fixed identity and default branch, so commits succeed and
    // unborn repositories report main whatever the user's own configuration says; output is
    // discarded to keep test logs quiet.
    const std::string command = "/usr/bin/git -C '" + folder.string()
                                + "' -c user.name=Test -c user.email=test@example.com -c init.defaultBranch=main "
                                + arguments + " >/dev/null 2>&1";
    // An ASSERT inside a void helper ends only this helper, not the calling test; the command text
    // is attached so a failed set-up step shows what ran.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A repository with one commit of two tracked files.
fs::path makeRepository(const TempDir& dir, const std::string& name = "repo")
{
    const auto repo = dir.path() / name;
    fs::create_directories(repo);
    git(repo, "init -q");
    write(repo / "a.txt", "one\ntwo\nthree\n");
    // The NUL bytes make git treat b.bin as binary, which diffStat counts as a changed file with
    // no line counts.
    write(repo / "b.bin", std::string("\0\1\2\3", 4));
    git(repo, "add a.txt b.bin");
    git(repo, "commit -q -m first");
    return repo;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // Uses the steady clock so the timing checks are not skewed by wall-clock changes.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(TerminalContext, GitInfoReadsBranchAndTrackedChanges)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    // A fresh commit reads as branch main with no tracked changes.
    EXPECT_EQ(gitInfo(repo.string()), (GitState{"main", false}));

    write(repo / "untracked.txt", "new");
    EXPECT_EQ(gitInfo(repo.string()), (GitState{"main", false})) << "untracked files do not count";

    write(repo / "a.txt", "changed\n");
    EXPECT_EQ(gitInfo(repo.string()), (GitState{"main", true}));

    // A branch name containing a slash comes back whole.
    git(repo, "checkout -q -b feature/x");
    EXPECT_EQ(gitInfo(repo.string()).branch, "feature/x");
}

TEST(TerminalContext, GitInfoOfDetachedUnbornAndNonTopFolders)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    git(repo, "checkout -q --detach HEAD");
    const auto head = gitInfo(repo.string());
    ASSERT_TRUE(head.branch);
    // On a detached head the branch still holds a name, checked only for its eight-character
    // length, and the tree stays clean.
    EXPECT_EQ(head.branch->size(), 8u);
    EXPECT_EQ(head.dirty, false);

    const auto unborn = dir.path() / "unborn";
    fs::create_directories(unborn);
    git(unborn, "init -q");
    // An unborn repository still names the default branch set by git(); staging a file makes it
    // dirty, so staged changes count even before any commit.
    EXPECT_EQ(gitInfo(unborn.string()), (GitState{"main", false}));
    write(unborn / "staged.txt", "x");
    git(unborn, "add staged.txt");
    EXPECT_EQ(gitInfo(unborn.string()), (GitState{"main", true}));

    fs::create_directories(repo / "sub");
    EXPECT_EQ(gitInfo((repo / "sub").string()), GitState{}) << "a subfolder is not the repository's top";
    // The temporary folder itself is not a repository, and an absent path also gives the empty
    // state.
    EXPECT_EQ(gitInfo(dir.path().string()), GitState{});
    EXPECT_EQ(gitInfo(std::nullopt), GitState{});
}

TEST(TerminalContext, LinkedWorktreeGetsDiffStatButNoGitState)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    const auto linked = dir.path() / "linked";
    git(repo, "worktree add -q '" + linked.string() + "'");
    // A linked worktree has a .git file rather than a folder; gitInfo gives the empty state there
    // while diffStat still works. The vector reads files, added, removed: a.txt shrinks from three
    // lines to one, so 1 file, 0 added, 2 removed.
    ASSERT_TRUE(fs::is_regular_file(linked / ".git"));
    write(linked / "a.txt", "one\n");
    EXPECT_EQ(gitInfo(linked.string()), GitState{});
    EXPECT_EQ(diffStat(linked.string()), (std::vector<std::int64_t>{1, 0, 2}));
}

TEST(TerminalContext, DiffStatCountsFilesAndLines)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    EXPECT_EQ(diffStat(repo.string()), std::nullopt) << "a clean tree gives absent, not zeros";

    write(repo / "a.txt", "one\nTWO\nthree\nfour\n");
    write(repo / "b.bin", std::string("\0\x09\x09\x09\x09", 5));
    // The untracked file stays out of the counts.
    write(repo / "untracked.txt", "ignored\n");
    // a.txt: 2 added, 1 removed; the binary file counts as a file with no lines.
    EXPECT_EQ(diffStat(repo.string()), (std::vector<std::int64_t>{2, 2, 1}));

    const auto unborn = dir.path() / "unborn";
    fs::create_directories(unborn);
    git(unborn, "init -q");
    // An unborn repository has no HEAD to diff against, and a missing folder or an absent path
    // also yields absent.
    EXPECT_EQ(diffStat(unborn.string()), std::nullopt);
    EXPECT_EQ(diffStat((repo / "missing").string()), std::nullopt);
    EXPECT_EQ(diffStat(std::nullopt), std::nullopt);
}

TEST(TerminalContext, GitNeverStartsTheRepositorysFileSystemMonitor)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    const auto marker = dir.path() / "monitor-ran";
    const auto monitor = dir.path() / "monitor.sh";
    write(monitor, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // owner_all makes the script executable, so git could run it if the monitor setting were
    // honoured; the marker appearing would show that it ran.
    fs::permissions(monitor, fs::perms::owner_all);
    git(repo, "config core.fsmonitor '" + monitor.string() + "'");
    write(repo / "a.txt", "changed\n");

    EXPECT_EQ(gitInfo(repo.string()).dirty, true);
    EXPECT_TRUE(diffStat(repo.string()));
    // Both readers must still see the change without the configured monitor leaving its marker.
    EXPECT_FALSE(fs::exists(marker));
}

TEST(TerminalContext, GitRunsNeverTakeTheIndexLockFromTheAgent)
{
    TempDir dir;
    const auto repo = makeRepository(dir);
    write(repo / "a.txt", "changed\n");
    // Git writes every run's whole argument list to this file.
    const auto trace = dir.path() / "trace2.json";
    std::optional<corvelle::testing::ScopedEnv> tracing;
    // Held in an optional so the variable is restored right after the two calls, keeping the trace
    // to them alone.
    tracing.emplace("GIT_TRACE2_EVENT", trace.string());
    const auto state = gitInfo(repo.string());
    const auto stat = diffStat(repo.string());
    tracing.reset();
    EXPECT_EQ(state.dirty, true);
    EXPECT_TRUE(stat);

    std::vector<std::vector<std::string>> runs;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const auto event = parseJson(line);
        // Only trace2 start events carry a process's argument list; unparsable lines and other
        // events are skipped.
        if (!event || !event->is_object() || event->value("event", "") != "start")
            continue;
        auto argv = event->value("argv", std::vector<std::string>{});
        if (!argv.empty())
            argv.erase(argv.begin()); // the program name, however git was started
        runs.push_back(std::move(argv));
    }
    const std::vector<std::string> common = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", repo.string()};
    auto with = [&](std::vector<std::string> command) {
        auto argv = common;
        argv.insert(argv.end(), command.begin(), command.end());
        return argv;
    };
    // UnorderedElementsAre demands exactly these two runs in either order, so an extra git run, or
    // one lacking --no-optional-locks or the monitor override, fails.
    EXPECT_THAT(runs,
                ::testing::UnorderedElementsAre(with({"status", "--porcelain", "--untracked-files=no"}),
                                                with({"diff", "--numstat", "HEAD"})));
}

TEST(TerminalContext, ShellReturnsTrimmedOutput)
{
    // Leading spaces and trailing newlines are trimmed away.
    EXPECT_EQ(shell("/bin/sh", {"-c", "printf '  hello\\n\\n'"}), "hello");
    EXPECT_EQ(shell("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}), "out") << "exit status is not looked at";
    EXPECT_EQ(shell("/bin/sh", {"-c", "cat"}), "") << "standard input is the null device";
    // Output that is not valid UTF-8 gives absent, as does a program that cannot be started.
    EXPECT_EQ(shell("/bin/sh", {"-c", "printf 'a\\377b'"}), std::nullopt);
    EXPECT_EQ(shell("/nonexistent/program", {}), std::nullopt);
}

TEST(TerminalContext, ShellStopsAHangingProgram)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"sleeps", {"-c", "echo partial; exec sleep 30"}},
        {"ignores SIGTERM", {"-c", "trap '' TERM; echo partial; while :; do sleep 1; done"}},
        {"closes its output and keeps running", {"-c", "exec >&-; sleep 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        // The third argument is the limit in seconds; partial output printed before it is
        // discarded, and even a child that ignores SIGTERM or closes its output early must be
        // stopped well within two seconds.
        EXPECT_EQ(shell("/bin/sh", c.arguments, 0.5), std::nullopt);
        EXPECT_LT(secondsSince(start), 2.0);
    }
}

TEST(TerminalContext, TTYComesFromTheNearestAncestors)
{
    // The hook's ancestry starts at its parent; in this test that is the test runner's parent.
    const auto& entries = ancestry();
    ASSERT_FALSE(entries.empty());
    // The first entry is the test runner's parent, and at most eight ancestors are listed.
    EXPECT_EQ(entries.front().pid, static_cast<std::int32_t>(::getppid()));
    EXPECT_LE(entries.size(), 8u);
    std::optional<std::string> expected;
    // ttyName should equal the tty of the first entry among the first six that has one, or absent
    // when none does.
    for (std::size_t i = 0; i < entries.size() && i < 6 && !expected; ++i)
        expected = entries[i].tty;
    EXPECT_EQ(ttyName(), expected);
}

TEST(TerminalContext, DetectTerminalKeepsIdentifiersOfTheEnvironment)
{
    const auto terminal =
        detectTerminal({{"GHOSTTY_RESOURCES_DIR", "/x"}, {"TMUX", "/tmp/tmux-1/default,1,0"}, {"HOME", "/h"}});
    // The name comes from the terminal's resource-directory variable, and meta keeps the TMUX
    // entry while unrelated variables such as HOME are dropped.
    EXPECT_EQ(terminal.name, "Ghostty");
    EXPECT_EQ(terminal.meta, (std::map<std::string, std::string>{{"TMUX", "/tmp/tmux-1/default,1,0"}}));
}
