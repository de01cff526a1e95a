/*
 * Exercises the command runner and its shell-line builders. run launches each argument list in
 * turn with a time limit per command and optional input bytes, and reports the outcome either as a
 * return value or through a completion callback. resume, diff and validTTY only build or check
 * text. Shared helpers wrap a script in /bin/sh -c so extra arguments arrive as $1, $2 and onward,
 * measure elapsed wall time, and probe a pid with signal 0. The child's output is discarded, so
 * tests check files written into a scoped temporary folder or the exit status.
 */
#include "core/terminal/TerminalCommand.h"

#include "core/base/FileIO.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;
using Commands = std::vector<TerminalCommand::Command>;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

TerminalCommand::Command shell(const std::string& script, std::vector<std::string> arguments = {})
{
    // The fourth element becomes $0 of the script, so appended arguments start at $1; for example
    // shell("touch \"$1\"", {m}) runs /bin/sh -c script sh m, and the script touches m.
    TerminalCommand::Command command{"/bin/sh", "-c", script, "sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    // duration<double> keeps the fraction, so 1500 ms reads as 1.5 seconds.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool processGone(pid_t pid)
{
    // Signal 0 only checks for the process. ESRCH means there is no such pid, while EPERM counts
    // as still present. An unreaped zombie still answers kill, so "gone" also means its parent has
    // waited for it.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

// Every case here must fail in both the blocking form and the callback form. The marker file
// proves no command was started in either form, not even the valid touch that follows an empty
// list in the last case.
TEST(TerminalCommand, RefusedArgumentsLaunchNothing)
{
    TempDir dir;
    const auto marker = (dir.path() / "ran").string();
    // If this ever runs, it creates the marker file that the loop checks.
    const auto touch = shell("touch \"$1\"", {marker});
    // Infinite and NaN limits are refused just like zero and negative ones, so only a finite
    // positive limit is accepted.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        Commands commands;
        double timeout;
        std::optional<std::string> input;
    };
    const Case cases[] = {
        {"zero time-out", {touch}, 0, std::nullopt},
        {"negative time-out", {touch}, -1, std::nullopt},
        {"infinite time-out", {touch}, inf, std::nullopt},
        {"NaN time-out", {touch}, nan, std::nullopt},
        {"input with two commands", {touch, touch}, 5, std::string("x")},
        {"input with no command", {}, 5, std::string("x")},
        {"no command", {}, 5, std::nullopt},
        {"empty argument list", {{}}, 5, std::nullopt},
        {"empty argument list stops the sequence", {{}, touch}, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TerminalCommand::run(c.commands, c.timeout, c.input));

        std::promise<bool> result;
        // The callback must still be called once even though nothing launched. Without that call
        // get() would block forever, and a second call would make set_value throw.
        TerminalCommand::run(c.commands, c.timeout, c.input, [&](bool ok) { result.set_value(ok); });
        EXPECT_FALSE(result.get_future().get());
        // Checked after both forms, so a launch by either one is caught.
        EXPECT_FALSE(fs::exists(marker));
    }
}

// Success needs a normal exit with status 0. Death by a signal, a path that does not exist, a
// folder, and a bare name that is not looked up on PATH all count as failure.
TEST(TerminalCommand, SucceedsOnlyOnExitStatusZero)
{
    struct Case
    {
        const char* name;
        TerminalCommand::Command command;
        bool expected;
    };
    const Case cases[] = {
        {"exit 0", shell("exit 0"), true},
        {"exit 3", shell("exit 3"), false},
        {"killed by a signal", shell("kill -KILL $$"), false},
        {"missing executable", {"/nonexistent/corvelle-tool"}, false},
        {"name without a path is not searched on PATH", {"true"}, false},
        {"a folder is not an executable", {"/tmp"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalCommand::run({c.command}, 5), c.expected);
    }
}

TEST(TerminalCommand, RunsCommandsInOrderAndStopsAtTheFirstFailure)
{
    TempDir dir;
    const auto log = (dir.path() / "log").string();
    // $1 is the log and $2 the word, so each command appends "word " to the same file.
    const auto append = [&](const std::string& word) { return shell("printf '%s ' \"$2\" >> \"$1\"", {log, word}); };

    EXPECT_TRUE(TerminalCommand::run({append("one"), append("two"), append("three")}, 5));
    EXPECT_EQ(readFile(log).value_or(""), "one two three ");

    // Removing the log makes the second run start empty; a missing file reads as nullopt and
    // becomes "".
    fs::remove(log);
    EXPECT_FALSE(TerminalCommand::run({append("one"), shell("exit 1"), append("three")}, 5));
    // Only "one " proves the third command was never started once the second exited with 1.
    EXPECT_EQ(readFile(log).value_or(""), "one ");
}

TEST(TerminalCommand, TimeOutTerminatesTheChild)
{
    TempDir dir;
    const auto pidFile = (dir.path() / "pid").string();
    struct Case
    {
        const char* name;
        TerminalCommand::Command command;
    };
    // Perl writes its own pid so the test can check the process is gone, not just abandoned. It
    // sleeps far longer than any wait here, so an end seen well before then is the limit's doing.
    const Case cases[] = {
        {"child that honours SIGTERM",
         {"/usr/bin/perl", "-e", "open my $f, '>', $ARGV[0]; print $f $$; close $f; sleep 300", pidFile}},
        {"child that ignores SIGTERM",
         {"/usr/bin/perl",
          "-e",
          "$SIG{TERM} = 'IGNORE'; open my $f, '>', $ARGV[0]; print $f $$; close $f; sleep 300",
          pidFile}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A busy machine can take longer than the limit to start perl; a child that had not written
        // its pid when its time ran out proves nothing about how it was ended, so the run is tried
        // again with a longer limit.
        std::optional<std::string> pidText;
        // The limits grow so that a slow start can be retried. The loop ends as soon as the child
        // has managed to write its pid.
        for (const double limit : {0.5, 2.0, 8.0, 30.0}) {
            // Removing the file means a pid left from an earlier attempt cannot be read as this
            // attempt's pid.
            fs::remove(pidFile);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(TerminalCommand::run({c.command}, limit));
            const double elapsed = secondsSince(start);
            // The run may not end before its limit. The generous upper bound leaves room for
            // ending a child that ignores SIGTERM.
            EXPECT_GE(elapsed, limit);
            EXPECT_LT(elapsed, limit + 60.0);
            pidText = readFile(pidFile);
            if (pidText && !pidText->empty())
                break;
        }
        ASSERT_TRUE(pidText && !pidText->empty()) << "perl never wrote its pid within 30 s";
        // For the child that ignores SIGTERM, this can only hold if the runner goes beyond SIGTERM
        // to end it, and also waits for it.
        EXPECT_TRUE(processGone(static_cast<pid_t>(std::stol(*pidText))));
    }
}

TEST(TerminalCommand, TimeLimitAppliesToEachCommandSeparately)
{
    // Three commands of 1 s each fit a 2 s limit per command although together they take longer;
    // the second left to each is for starting a shell on a busy machine.
    const auto nap = shell("sleep 1");
    EXPECT_TRUE(TerminalCommand::run({nap, nap, nap}, 2));
}

TEST(TerminalCommand, InputBytesArriveExactly)
{
    TempDir dir;
    const auto out = (dir.path() / "received").string();
    std::string bytes;
    // 300 KiB in which every byte value 0–255 appears. For example i=1 gives 7, and i=256 gives
    // (1792+1)&255 = 1. Any loss, truncation or reordering changes the comparison.
    for (int i = 0; i < 300 * 1024; ++i)
        bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    // The length argument keeps the embedded NUL. The trailing CR LF shows that bytes pass through
    // without stopping at NUL and without any line-ending translation.
    bytes += std::string("\0tail\r\n", 7);

    ASSERT_TRUE(TerminalCommand::run({shell("cat > \"$1\"", {out})}, 10, bytes));
    EXPECT_EQ(readFile(out).value_or(""), bytes);

    // An empty string differs from nullopt: cat still reads end of input at once and writes an
    // empty file. value_or("missing") tells that apart from a missing file.
    ASSERT_TRUE(TerminalCommand::run({shell("cat > \"$1\"", {out})}, 10, std::string()));
    EXPECT_EQ(readFile(out).value_or("missing"), "");
}

TEST(TerminalCommand, ChildThatDoesNotReadItsInputCostsNoSignal)
{
    // SIGPIPE keeps its default action here: a leaked one would end the test program.
    const std::string bytes(4 * 1024 * 1024, 'x');
    // The race between the child's exit and the failed write can go either way, so several rounds
    // give both outcomes a chance to occur.
    for (int round = 0; round < 10; ++round) {
        const auto start = std::chrono::steady_clock::now();
        // Either the exit or the failed write is seen first; both are acceptable, a crash is not,
        // and neither is waiting for the limit.
        TerminalCommand::run({shell("exit 0")}, 120, bytes);
        // 30 s is well under the 120 s limit, so passing shows the run did not wait for its limit.
        EXPECT_LT(secondsSince(start), 30.0);
    }

    // The reader is gone while the child still runs: the failed write ends the run at once, long
    // before the child would end or its limit would run out.
    const auto start = std::chrono::steady_clock::now();
    // exec 0<&- closes standard input in the shell itself, so no reader remains while sleep runs
    // for 60 s.
    EXPECT_FALSE(TerminalCommand::run({shell("exec 0<&-; sleep 60")}, 120, bytes));
    EXPECT_LT(secondsSince(start), 30.0);
}

TEST(TerminalCommand, ChildStartsWithAPreparedEnvironment)
{
    // A descriptor opened without close-on-exec must still not reach the child.
    const int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // Held in an optional so the override can be ended with reset before a second override
    // replaces it.
    std::optional<corvelle::testing::ScopedEnv> path;
    // A known PATH with a made-up last folder lets the expected value show exactly what the runner
    // appends.
    path.emplace("PATH", "/usr/bin:/bin:/corvelle-test");

    struct Case
    {
        const char* name;
        std::string script;
    };
    // The checks read /proc and are specific to Linux. In the last case, bit 0x1000 of the SigIgn
    // mask is signal 13, SIGPIPE, so a zero there means SIGPIPE is not ignored.
    const Case cases[] = {
        {"PATH gains the package folders",
         "[ \"$PATH\" = /usr/bin:/bin:/corvelle-test:/opt/homebrew/bin:/usr/local/bin ]"},
        {"output is discarded",
         "[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] && [ \"$(readlink /proc/$$/fd/2)\" = /dev/null ]"},
        {"input is empty without input bytes", "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ]"},
        {"no other descriptor is inherited", "! [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]"},
        {"SIGPIPE has its default action",
         "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status); [ $((0x$ignored & 0x1000)) -eq 0 ]"},
    };
    // The child must not inherit an ignored SIGPIPE from an application that ignores it.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(TerminalCommand::run({shell(c.script)}, 5));
    }
    ::signal(SIGPIPE, previous);

    path.reset();
    // With this override, the child's expected PATH starts from /usr/bin:/bin instead of the
    // test's folders, then gains the same two package folders.
    path.emplace("PATH", std::nullopt);
    EXPECT_TRUE(TerminalCommand::run({shell("[ \"$PATH\" = /usr/bin:/bin:/opt/homebrew/bin:/usr/local/bin ]")}, 5));
    ::close(leaky);
}

// The completion carries the same result as the return value, is called exactly once, and is
// called on a thread other than the caller's.
TEST(TerminalCommand, CompletionIsCalledOnceOffTheCallingThread)
{
    struct Case
    {
        const char* name;
        TerminalCommand::Command command;
        bool expected;
    };
    const Case cases[] = {
        {"success", shell("exit 0"), true},
        {"failure", shell("exit 1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<std::pair<bool, std::thread::id>> result;
        TerminalCommand::run({c.command}, 5, std::nullopt, [&](bool ok) {
            result.set_value({ok, std::this_thread::get_id()}); // a second call would throw here
        });
        const auto [ok, thread] = result.get_future().get();
        EXPECT_EQ(ok, c.expected);
        // Recording the thread id inside the callback shows it ran off the test's thread.
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// Accepted lines put the folder and the id inside single quotes, writing each embedded quote as
// '\''. Only the two known sources are accepted. An id that is empty or starts with a hyphen is
// refused, as are an empty or relative folder, NUL, C0 and C1 controls, DEL, a paragraph separator
// and bytes that are not UTF-8. Valid multibyte UTF-8 is kept.
TEST(TerminalCommand, ResumeBuildsAQuotedShellLine)
{
    struct Case
    {
        const char* name;
        const char* source;
        std::string id;
        std::string cwd;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"claude", "claude", "abc", "/Users/me/app", "cd '/Users/me/app' && claude --resume 'abc'"},
        {"codex", "codex", "0199-ab", "/srv/x", "cd '/srv/x' && codex resume '0199-ab'"},
        {"single quote in folder", "claude", "abc", "/tmp/it's", "cd '/tmp/it'\\''s' && claude --resume 'abc'"},
        {"shell syntax stays quoted",
         "codex",
         "a;$(rm -rf ~)`x`",
         "/a b/$HOME",
         "cd '/a b/$HOME' && codex resume 'a;$(rm -rf ~)`x`'"},
        {"other agent", "gemini", "abc", "/tmp", std::nullopt},
        {"id beginning with a hyphen", "claude", "-rm", "/tmp", std::nullopt},
        {"empty id", "claude", "", "/tmp", std::nullopt},
        {"relative folder", "claude", "abc", "tmp/app", std::nullopt},
        {"empty folder", "claude", "abc", "", std::nullopt},
        {"NUL in id", "claude", std::string("ab\0c", 4), "/tmp", std::nullopt},
        {"NUL in folder", "claude", "abc", std::string("/tmp\0x", 6), std::nullopt},
        {"line break in id", "claude", "abc\nrm -rf ~", "/tmp", std::nullopt},
        {"escape in folder", "codex", "abc", "/tmp/\x1b[2J", std::nullopt},
        {"DEL in id", "codex", "ab\x7f", "/tmp", std::nullopt},
        {"C1 control in folder", "claude", "abc", "/tmp/\xC2\x9B[2J", std::nullopt},
        {"paragraph separator in id", "claude", "a\xE2\x80\xA9z", "/tmp", std::nullopt},
        {"byte that is not UTF-8 in folder", "claude", "abc", "/tmp/\x9B", std::nullopt},
        {"accented folder", "claude", "abc", "/tmp/caf\xC3\xA9", "cd '/tmp/caf\xC3\xA9' && claude --resume 'abc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalCommand::resume(c.source, c.id, c.cwd), c.expected);
    }
}

// Uses the same quoting and refusals as resume, applied only to the folder, followed by a fixed
// git diff HEAD.
TEST(TerminalCommand, DiffLineQuotesTheFolderAndRefusesControlCharacters)
{
    struct Case
    {
        const char* name;
        std::string cwd;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"plain", "/Users/me/app", "cd '/Users/me/app' && git diff HEAD"},
        {"quote and shell syntax", "/tmp/it's $(x)", "cd '/tmp/it'\\''s $(x)' && git diff HEAD"},
        {"relative", "app", std::nullopt},
        {"empty", "", std::nullopt},
        {"line break", "/tmp/a\nrm -rf ~", std::nullopt},
        {"NUL", std::string("/tmp\0x", 6), std::nullopt},
        {"escape", "/tmp/\x1b[2J", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalCommand::diff(c.cwd), c.expected);
    }
}

TEST(TerminalCommand, ResumeLineSurvivesARealShell)
{
    // The quoted folder and id reach the program as single arguments, whatever they contain.
    TempDir dir;
    // The folder name holds a single quote and a $x that a shell would expand if the quoting
    // failed.
    const auto folder = dir.path() / "it's $x";
    fs::create_directory(folder);
    // The id mixes a single quote, double quotes and a command substitution, each of which must
    // reach the program literally.
    const auto line = TerminalCommand::resume("claude", "a'b \"c\" $(d)", folder.string());
    ASSERT_TRUE(line.has_value());
    const auto out = (dir.path() / "args").string();
    // A stand-in "claude" on PATH records its working folder and arguments.
    const auto bin = dir.path() / "bin";
    fs::create_directory(bin);
    const auto fake = bin / "claude";
    // The script records its working folder, then each argument followed by "|". Mode 0755 makes
    // it executable.
    ASSERT_TRUE(writeFileAtomic(fake, "#!/bin/sh\npwd > \"$OUT\"; printf '%s|' \"$@\" >> \"$OUT\"\n", 0755).ok());

    // $1 is prepended to PATH so the recording script is found first, and $2 is exported as OUT
    // for it to write to.
    const std::string script = "PATH=\"$1:$PATH\" OUT=\"$2\"; export PATH OUT; " + *line;
    ASSERT_TRUE(TerminalCommand::run({shell(script, {bin.string(), out})}, 5));
    // pwd must equal the folder, and the arguments must be exactly --resume and the unchanged id.
    EXPECT_EQ(readFile(out).value_or(""), folder.string() + "\n--resume|a'b \"c\" $(d)|");
}

// A name passes only as a bare tty name or with exactly one /dev/ prefix, and it needs at least
// one character after "tty". As far as these cases show, those characters are letters and digits.
// Trailing blanks, quotes, hyphens, pts names, doubled prefixes and non-ASCII text fail.
TEST(TerminalCommand, ValidTTYAcceptsOnlyPlainTtyNames)
{
    struct Case
    {
        std::string name;
        bool expected;
    };
    const Case cases[] = {
        {"ttys003", true},
        {"/dev/ttys003", true},
        {"ttyS0", true},
        {"tty1", true},
        {"tty", false},
        {"/dev/tty", false},
        {"pts/3", false},
        {"/dev/pts/3", false},
        {"ttys00-", false},
        {"/dev/ttys003 ", false},
        {"ttys003\"", false},
        {"/dev//dev/ttys003", false},
        {"dev/ttys003", false},
        {"", false},
        {"ttyä1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalCommand::validTTY(c.name), c.expected);
    }
}
