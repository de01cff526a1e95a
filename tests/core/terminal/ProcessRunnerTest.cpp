/*
 * Tests ProcessRunner's ways of starting programs. run waits for the program, feeds it input and
 * returns its exit state, output and, when asked, its error stream. start and startWatched are
 * checked through files the started program writes, and the tests also check the working folder
 * and that the process is reaped. Every way must leave the withheld environment names out of the
 * child. The helpers poll for a fact with a generous hang limit, and they inspect a child's state
 * without reaping it.
 */
#include "core/terminal/ProcessRunner.h"

#include "core/base/FileIO.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

bool becomesTrue(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    // After the deadline the condition is checked once more, so a fact that turns true at the very
    // end still counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// What became of our child `pid`, asked without reaping it: still running, ended but not yet
// waited for (a zombie), or waited for already (no longer our child at all).
enum class ChildState
{
    Running,
    Zombie,
    Reaped
};

ChildState childState(pid_t pid)
{
    // WNOWAIT leaves a zombie in place, and WNOHANG returns at once with si_pid 0 while the child
    // runs. ECHILD means the pid is not our child, because it was reaped or was never ours. Any
    // other error is reported as running.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        return errno == ECHILD ? ChildState::Reaped : ChildState::Running;
    return info.si_pid == pid ? ChildState::Zombie : ChildState::Running;
}

// Waits that end on a fact: the limit is only for a hang, so a busy machine never meets it.
constexpr std::chrono::seconds kHang{120};

} // namespace

TEST(ProcessRunner, FeedsInputAndCollectsOutputInOneRun)
{
    ProcessRunner::Options options;
    options.input = std::string("line one\nline two\n");
    options.captureOutput = true;
    // cat copies its input, so the output equals the input exactly.
    const auto outcome = ProcessRunner::run({"/bin/cat"}, options);
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(outcome.output, "line one\nline two\n");

    // Without input the shell reads nothing, and the error case is about the exit status alone.
    options.input.reset();
    const auto failed = ProcessRunner::run({"/bin/sh", "-c", "echo said; exit 4"}, options);
    EXPECT_TRUE(failed.finished);
    EXPECT_FALSE(failed.succeeded()) << "a non-zero exit is no success";
    EXPECT_EQ(failed.output, "said\n");

    EXPECT_TRUE(failed.started);

    // A program that cannot be spawned is neither started nor finished. An empty argument list
    // does not finish either.
    const auto missing = ProcessRunner::run({"/nonexistent/program"}, options);
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.finished);
    EXPECT_FALSE(ProcessRunner::run({}, options).finished);
}

TEST(ProcessRunner, CollectsStandardErrorApartOnlyWhenAsked)
{
    // More than a pipe holds on each stream, so neither can be drained only at the end.
    const std::string both = "head -c 200000 /dev/zero | tr '\\0' o; head -c 100000 /dev/zero | tr '\\0' e >&2";
    // Both settings are run, and output must come out whole either way. When errors are not
    // collected, the error stream comes back empty.
    for (const bool errors : {true, false}) {
        SCOPED_TRACE(errors ? "errors collected" : "errors dropped");
        ProcessRunner::Options options;
        options.captureOutput = true;
        options.captureErrors = errors;
        options.timeoutSeconds = 30;
        const auto outcome = ProcessRunner::run({"/bin/sh", "-c", both}, options);
        EXPECT_TRUE(outcome.succeeded());
        EXPECT_EQ(outcome.output, std::string(200000, 'o'));
        EXPECT_EQ(outcome.errors, errors ? std::string(100000, 'e') : std::string());
    }
}

TEST(ProcessRunner, StartedProgramGetsItsArgumentAndIsReaped)
{
    const corvelle::testing::ScopedTempDir dir("cv-runner");
    const fs::path script = dir / "script.sh";
    const fs::path seen = dir / "seen";
    // The script writes to a temporary name and renames it, so seen appears only when complete. It
    // records its own pid and the argument it got.
    ASSERT_TRUE(writeFileAtomic(script,
                                "#!/bin/sh\necho \"$$ $1\" > \"$(dirname \"$0\")/seen.tmp\"\nmv \"$(dirname "
                                "\"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen\"\n",
                                0700));

    // The quotes and braces must arrive as one unchanged argument.
    ASSERT_TRUE(ProcessRunner::start({script.string(), "{\"a\":1}"}));
    ASSERT_TRUE(becomesTrue([&] { return fs::exists(seen); }, kHang));
    const std::string line = readFile(seen).value_or("");
    const auto space = line.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(line.substr(space + 1), "{\"a\":1}\n");
    // Reaped once it ends: no zombie is left behind.
    const pid_t pid = std::stoi(line.substr(0, space));
    EXPECT_TRUE(becomesTrue([&] { return childState(pid) == ChildState::Reaped; }, kHang))
        << "child " << pid << " is " << (childState(pid) == ChildState::Zombie ? "a zombie" : "still running");

    // A script that does not exist makes start report failure.
    EXPECT_FALSE(ProcessRunner::start({(dir / "missing.sh").string()}));
}

TEST(ProcessRunner, StartedProgramRunsInTheFolderGiven)
{
    const corvelle::testing::ScopedTempDir dir("cv-runner");
    const fs::path work = dir / "work dir";
    fs::create_directory(work);
    const fs::path seen = dir / "cwd";
    // With sh -c, the seen path becomes $0, and pwd reports the folder the program started in. The
    // folder name contains a space.
    ASSERT_TRUE(
        ProcessRunner::start({"/bin/sh", "-c", "pwd > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", seen.string()}, work));
    ASSERT_TRUE(becomesTrue([&] { return fs::exists(seen); }, kHang));
    EXPECT_EQ(readFile(seen).value_or(""), work.string() + "\n");

    // A working folder that does not exist makes start fail.
    EXPECT_FALSE(ProcessRunner::start({"/bin/true"}, dir / "missing"));
}

// What this process set for itself stays out of every child's environment, whichever way the
// child is started; what the user had set reaches it.
TEST(ProcessRunner, ChildrenGetTheEnvironmentWithoutWhatIsWithheld)
{
    const corvelle::testing::ScopedTempDir dir("cv-runner");
    ::setenv("CV_RUNNER_OWN_SWITCH", "1", 1);
    ::setenv("CV_RUNNER_USER_VALUE", "kept", 1);
    // After this call, CV_RUNNER_OWN_SWITCH must not reach any child, while CV_RUNNER_USER_VALUE
    // must.
    ProcessRunner::withholdFromChildren({"CV_RUNNER_OWN_SWITCH"});
    struct Way
    {
        const char* name;
        std::function<std::string(const fs::path& out)> environmentSeen;
    };
    const auto written = [](const fs::path& out) {
        return becomesTrue([&] { return fs::exists(out); }, kHang) ? readFile(out).value_or("") : std::string();
    };
    const std::string printEnv = "env > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"";
    // run prints its environment to captured output. start and startWatched write theirs to a file
    // named after the way.
    const std::vector<Way> ways = {
        {"run",
         [](const fs::path&) {
             ProcessRunner::Options options;
             options.captureOutput = true;
             options.timeoutSeconds = static_cast<double>(kHang.count());
             return ProcessRunner::run({"/usr/bin/env"}, options).output;
         }},
        {"start",
         [&](const fs::path& out) {
             EXPECT_TRUE(ProcessRunner::start({"/bin/sh", "-c", printEnv, out.string()}));
             return written(out);
         }},
        {"startWatched",
         [&](const fs::path& out) {
             bool started = false;
             ProcessRunner::startWatched({"/bin/sh", "-c", printEnv, out.string()}, 20, &started);
             EXPECT_TRUE(started);
             return written(out);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The leading newline lets the search find the variable even on the first line.
        const std::string seen = "\n" + way.environmentSeen(dir / way.name);
        EXPECT_NE(seen.find("\nCV_RUNNER_USER_VALUE=kept\n"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("CV_RUNNER_OWN_SWITCH"), std::string::npos) << seen;
    }

    // An environment given whole is the child's as given.
    ProcessRunner::Options given;
    given.captureOutput = true;
    given.environment = std::vector<std::string>{"CV_RUNNER_OWN_SWITCH=asked"};
    // A whole given environment replaces the inherited one, withheld name included.
    EXPECT_EQ(ProcessRunner::run({"/usr/bin/env"}, given).output, "CV_RUNNER_OWN_SWITCH=asked\n");

    // The withhold list and both variables are cleared so later tests in this process see no
    // trace.
    ProcessRunner::withholdFromChildren({});
    ::unsetenv("CV_RUNNER_OWN_SWITCH");
    ::unsetenv("CV_RUNNER_USER_VALUE");
}
