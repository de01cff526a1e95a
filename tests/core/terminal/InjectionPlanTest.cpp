/*
 * Tests InjectionPlan::make, which turns a terminal name, a tty, the environment identifiers in
 * Meta and some text into either argument lists to run in order or an AppleScript, or an empty
 * plan when nothing fits. A table compares plans for tmux, WezTerm, kitty, iTerm and Terminal,
 * including texts with control characters that must yield an empty plan. A second test runs
 * python3 to decode kitty's escaped argument and check that it round-trips. The TmuxServer fixture
 * starts tmux on a private socket, runs plans with TerminalCommand::run and reads the pane back
 * with capture-pane. It also checks ProcessAncestry and TerminalDetector against that live pane.
 */
#include "core/terminal/InjectionPlan.h"

#include "core/base/FileIO.h"
#include "core/terminal/ProcessAncestry.h"
#include "core/terminal/TerminalCommand.h"
#include "core/terminal/TerminalDetector.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace
{

using TempDir = corvelle::testing::ScopedTempDir;

// The part of TMUX before the first comma becomes tmux's -S socket, and TMUX_PANE names the target
// pane.
const InjectionPlan::Meta kTmux{{"TMUX", "/tmp/tmux-501/default,4242,0"}, {"TMUX_PANE", "%7"}};
const InjectionPlan::Meta kWezTerm{{"WEZTERM_PANE", "12"}};
const InjectionPlan::Meta kKitty{{"KITTY_WINDOW_ID", "3"}, {"KITTY_LISTEN_ON", "unix:/tmp/kitty-1"}};

// -l sends the text as literal characters rather than key names, and "--" keeps text that starts
// with a dash, such as "-t %0 hello", from being read as an option.
Args tmuxSend(const std::string& text)
{
    return {"/usr/bin/env", "tmux", "-S", "/tmp/tmux-501/default", "send-keys", "-t", "%7", "-l", "--", text};
}

// Submitting is a second send-keys without -l, so "Enter" is taken as a key name rather than typed
// as letters.
const Args kTmuxEnter{"/usr/bin/env", "tmux", "-S", "/tmp/tmux-501/default", "send-keys", "-t", "%7", "Enter"};

// The pane id comes from WEZTERM_PANE, and --no-paste stops wezterm from sending the text as a
// paste.
Args weztermSend(const std::string& text)
{
    return {"/usr/bin/env", "wezterm", "cli", "send-text", "--pane-id", "12", "--no-paste", "--", text};
}

// --to takes KITTY_LISTEN_ON unchanged, and --match id: takes KITTY_WINDOW_ID; both must be
// present for a kitty plan.
Args kittySend(const std::string& text)
{
    return {"/usr/bin/env", "kitty", "@", "--to", "unix:/tmp/kitty-1", "send-text", "--match", "id:3", "--", text};
}

// The script finds the session whose tty is /dev/ttys003 and writes the text with newline NO, so
// nothing is submitted. Quotes and backslashes are escaped, and CR LF, LF and lone CR in tricky
// all become the escape \n inside the string.
const char* const kITermScript = R"(tell application "iTerm2"
    repeat with w in windows
        repeat with t in tabs of w
            repeat with s in sessions of t
                if tty of s is "/dev/ttys003" then
                    tell s to write text "say \"hi\" C:\\temp\nnext\nthird\nfourth" newline NO
                    return "ok"
                end if
            end repeat
        end repeat
    end repeat
end tell)";

// do script runs the text as a command, so Terminal only gets a plan when submitting; the
// "Terminal without submitting" case expects an empty plan.
const char* const kTerminalScript = R"(tell application "Terminal"
    repeat with w in windows
        repeat with t in tabs of w
            if tty of t is "/dev/ttys003" then
                do script "-rf \"x\"" in t
                return "ok"
            end if
        end repeat
    end repeat
end tell)";

} // namespace

TEST(InjectionPlan, MakeBuildsTheCommandsOrScriptForTheTerminal)
{
    // Mixes quotes, a backslash and all three line-ending forms. iTerm accepts these line breaks,
    // while the tmux, WezTerm and kitty cases refuse any LF or CR.
    const std::string tricky = "say \"hi\" C:\\temp\r\nnext\nthird\rfourth";
    std::string iTermSubmitting = kITermScript;
    // Removing the 11 characters " newline NO" leaves write text's default newline in place, which
    // submits the line.
    iTermSubmitting.erase(iTermSubmitting.find(" newline NO"), 11);

    struct Case
    {
        const char* name;
        std::optional<std::string> terminal;
        std::optional<std::string> tty;
        InjectionPlan::Meta meta;
        std::string text;
        bool submit;
        // Compared whole: the command lists in run order, then the optional AppleScript.
        InjectionPlan expected;
    };
    // Meta decides the route before the terminal name, as in the tmux cases under Ghostty or with
    // no name. TMUX_PANE counts only with TMUX, and KITTY_WINDOW_ID only with KITTY_LISTEN_ON. A
    // tty may be "ttys003" or "/dev/ttys003", but "pts/3" or one with a quote is refused. NUL,
    // ESC, Ctrl-C, tab, C1 controls and U+2028 give an empty plan. Kitty doubles backslashes,
    // escapes single quotes and adds the two characters \r to submit, so the text C:\new 'it'''
    // becomes C:\\new \'it\'\'\'.
    const Case cases[] = {
        {"tmux types after -- and then presses Enter",
         "Ghostty",
         "ttys003",
         kTmux,
         "-t %0 hello",
         true,
         {{tmuxSend("-t %0 hello"), kTmuxEnter}, std::nullopt}},
        {"tmux without submitting",
         std::nullopt,
         std::nullopt,
         kTmux,
         "a 'b' \"c\" \\d",
         false,
         {{tmuxSend("a 'b' \"c\" \\d")}, std::nullopt}},
        {"WezTerm appends a carriage return",
         "WezTerm",
         std::nullopt,
         kWezTerm,
         "--help \"x\" \\y",
         true,
         {{weztermSend("--help \"x\" \\y\r")}, std::nullopt}},
        {"WezTerm without submitting",
         "WezTerm",
         std::nullopt,
         kWezTerm,
         "-",
         false,
         {{weztermSend("-")}, std::nullopt}},
        {"kitty escapes backslashes and quotes, submits with an escaped return",
         "kitty",
         std::nullopt,
         kKitty,
         "C:\\new 'it''' \"q\" \\x03",
         true,
         {{kittySend("C:\\\\new \\'it\\'\\'\\' \"q\" \\\\x03\\r")}, std::nullopt}},
        {"kitty text beginning with a hyphen",
         "kitty",
         std::nullopt,
         kKitty,
         "-m all",
         false,
         {{kittySend("-m all")}, std::nullopt}},
        {"tmux pane without TMUX falls through to WezTerm",
         "WezTerm",
         std::nullopt,
         {{"TMUX_PANE", "%1"}, {"WEZTERM_PANE", "12"}},
         "x",
         false,
         {{weztermSend("x")}, std::nullopt}},
        {"iTerm without submitting", "iTerm", "ttys003", {}, tricky, false, {{}, std::string(kITermScript)}},
        {"iTerm submitting",
         "iTerm",
         "/dev/ttys003",
         {{"ITERM_SESSION_ID", "w0t0p0:X"}},
         tricky,
         true,
         {{}, iTermSubmitting}},
        {"Terminal submitting", "Terminal", "ttys003", {}, "-rf \"x\"", true, {{}, std::string(kTerminalScript)}},
        {"Terminal without submitting", "Terminal", "ttys003", {}, "x", false, {}},
        {"kitty window without socket, iTerm tty",
         "iTerm",
         "ttys003",
         {{"KITTY_WINDOW_ID", "3"}},
         tricky,
         false,
         {{}, std::string(kITermScript)}},
        {"tty that is not a plain tty name", "iTerm", "pts/3", {}, "x", true, {}},
        {"tty with a quote", "iTerm", "ttys003\"", {}, "x", true, {}},
        {"no tty", "iTerm", std::nullopt, {}, "x", true, {}},
        {"terminal without a scripted path", "Warp", "ttys003", {}, "x", true, {}},
        {"line break for tmux", "tmux", std::nullopt, kTmux, "rm -rf ~\nsecond", false, {}},
        {"carriage return for WezTerm", "WezTerm", std::nullopt, kWezTerm, "a\rb", false, {}},
        {"line break for kitty", "kitty", std::nullopt, kKitty, "a\n", true, {}},
        {"NUL for tmux", "tmux", std::nullopt, kTmux, std::string("ab\0c", 4), false, {}},
        {"NUL for iTerm", "iTerm", "ttys003", {}, std::string("ab\0c", 4), true, {}},
        {"escape for tmux", "tmux", std::nullopt, kTmux, "\x1b[A", false, {}},
        {"Ctrl-C for WezTerm", "WezTerm", std::nullopt, kWezTerm, "stop\x03", true, {}},
        {"tab for kitty", "kitty", std::nullopt, kKitty, "a\tb", false, {}},
        {"C1 control for tmux", "tmux", std::nullopt, kTmux, "a\xC2\x9B[2J", false, {}},
        {"line separator for iTerm", "iTerm", "ttys003", {}, "a\xE2\x80\xA8z", true, {}},
        {"escape for iTerm beside a line break", "iTerm", "ttys003", {}, "a\n\x1b", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = InjectionPlan::make(c.terminal, c.tty, c.meta, c.text, c.submit);
        EXPECT_EQ(plan, c.expected);
        // isSupported is true exactly when the plan has commands or a script, so an empty plan is
        // the only unsupported result.
        EXPECT_EQ(plan.isSupported(), !c.expected.commands.empty() || c.expected.appleScript.has_value());
    }
}

TEST(InjectionPlan, KittyTextDecodesBackToWhatWasTyped)
{
    // kitty decodes send-text's argument as the body of a Python ''' string literal; decode the
    // arguments the same way with the real interpreter and compare.
    TempDir dir;
    const auto out = dir.path() / "decoded";
    // Each decoded value is written with a trailing NUL so the file can be compared with one
    // concatenated string. newline='' stops Python from translating the carriage return that a
    // submit adds.
    const std::string decode = "import ast, sys\n"
                               "with open(sys.argv[1], 'w', newline='') as out:\n"
                               "    for arg in sys.argv[2:]:\n"
                               "        out.write(ast.literal_eval(\"'''\" + arg.replace(\"'''\", \"'\\\\''\") + "
                               "\"'''\") + '\\0')\n";
    // Holds literal backslash sequences that literal_eval would expand, runs of three quotes that
    // could close the literal, a trailing quote or backslash next to the closing quotes, and
    // non-ASCII text.
    const std::string texts[] = {
        "plain",
        "C:\\new\\table \\x1b \\u21fa",
        "it's '''quoted''' and \"double\"",
        "ends with a quote'",
        "ends with a backslash\\",
        "gr\u00fc\u00dfe \u2713",
    };
    // One python3 run decodes all twelve arguments, six texts each with and without submit.
    TerminalCommand::Command command{"/usr/bin/python3", "-c", decode, out.string()};
    std::string expected;
    for (const auto& text : texts) {
        for (const bool submit : {false, true}) {
            const auto plan = InjectionPlan::make("kitty", std::nullopt, kKitty, text, submit);
            ASSERT_EQ(plan.commands.size(), 1u);
            // The last argument of each plan is the escaped text after "--", which is the only
            // part the decoder needs.
            command.push_back(plan.commands[0].back());
            // A submitted text must decode to the text followed by a real carriage return.
            expected += (submit ? text + "\r" : text) + '\0';
        }
    }
    ASSERT_TRUE(TerminalCommand::run({command}, 10));
    EXPECT_EQ(readFile(out).value_or("(nothing)"), expected);
}

namespace
{

// A tmux server of its own on a private socket, with one pane that echoes every submitted line once.
class TmuxServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_socket = (m_dir.path() / "sock").string();
        const auto pidFile = (m_dir.path() / "pane.pid").string();
        // A clean environment, so the pane's variables are tmux's own and not those of the terminal
        // running the tests.
        const std::string paneCommand = "echo $$ > '" + pidFile + "'; stty -echo; echo ready; exec cat";
        // The pane's shell writes its pid, turns off echo so each line appears only once through
        // cat, prints "ready", and then execs cat, so the pid file names the cat process. -f
        // /dev/null skips any tmux config, -d leaves the session detached, and a width of 160
        // keeps test lines from wrapping.
        ASSERT_TRUE(TerminalCommand::run({{"/usr/bin/env",
                                           "-i",
                                           "PATH=/usr/bin:/bin",
                                           "HOME=" + m_dir.path().string(),
                                           "TERM=xterm",
                                           "tmux",
                                           "-S",
                                           m_socket,
                                           "-f",
                                           "/dev/null",
                                           "new-session",
                                           "-d",
                                           "-x",
                                           "160",
                                           "-y",
                                           "40",
                                           paneCommand}},
                                         10));
        // Set only once the server is running; a failed ASSERT returns from SetUp before this
        // line, so TearDown never kills a server that does not exist.
        m_started = true;
        // The queries target %0, the first pane of the new server, which is the only pane here.
        m_pane = query("#{pane_id}");
        m_paneTty = query("#{pane_tty}");
        ASSERT_TRUE(m_pane.starts_with("%")) << m_pane;
        // Waiting for "ready" ensures stty -echo has taken effect before any text is sent, so
        // typed text is not shown twice.
        ASSERT_TRUE(waitForLine("ready"));
        // An unreadable pid file gives 0, which PaneProcessShowsTmuxAndItsTerminal rejects with
        // ASSERT_GT.
        m_panePid = std::stoi(readFile(pidFile).value_or("0"));
    }

    void TearDown() override
    {
        if (m_started) {
            EXPECT_TRUE(TerminalCommand::run({{"/usr/bin/tmux", "-S", m_socket, "kill-server"}}, 10));
        }
    }

    std::string runForOutput(const Args& command)
    {
        const auto out = (m_dir.path() / "out").string();
        // The shell takes the output path as $1, shifts it off and execs the rest with stdout
        // redirected, so each argument reaches the command without shell quoting.
        Args wrapped{"/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", out};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        // Any failure gives an empty string, which callers treat as no output.
        if (!TerminalCommand::run({wrapped}, 10))
            return {};
        auto text = readFile(out).value_or("");
        // Only trailing newlines are removed; blank lines inside the output are kept.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }

    std::string query(const std::string& format)
    {
        // display-message -p prints the format expanded for the pane, for example "%0" for
        // #{pane_id}.
        return runForOutput({"/usr/bin/tmux", "-S", m_socket, "display-message", "-p", "-t", "%0", format});
    }

    std::vector<std::string> screenLines()
    {
        std::vector<std::string> lines;
        std::string screen = runForOutput({"/usr/bin/tmux", "-S", m_socket, "capture-pane", "-p", "-t", m_pane});
        std::size_t start = 0;
        // Using <= keeps the last piece after the final newline, so an empty capture still yields
        // one empty line.
        while (start <= screen.size()) {
            const auto end = screen.find('\n', start);
            lines.push_back(screen.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    bool waitForLine(const std::string& line)
    {
        // Polls 250 times, 20 ms apart, for about five seconds before giving up.
        for (int i = 0; i < 250; ++i) {
            const auto lines = screenLines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    InjectionPlan::Meta meta() const
    {
        // Only the socket before the first comma feeds the plan; ",1,0" just fills the rest of the
        // TMUX format.
        return {{"TMUX", m_socket + ",1,0"}, {"TMUX_PANE", m_pane}};
    }

    TempDir m_dir;
    std::string m_socket;
    std::string m_pane;
    std::string m_paneTty;
    pid_t m_panePid = 0;
    bool m_started = false;
};

} // namespace

TEST_F(TmuxServer, InjectionPlanTypesTheTextIntoThePane)
{
    // Each text must come back as its own line unchanged. The cases cover a leading dash, a bare
    // "--", shell metacharacters and non-ASCII text.
    const std::string texts[] = {
        "-t %0 begins like an option",
        "--",
        "quotes \"double\" 'single' back\\slash $HOME ; | & `x`",
        "gr\u00fc\u00dfe \u2713",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto plan = InjectionPlan::make("tmux", std::nullopt, meta(), text, true);
        // One literal send-keys and one Enter, because submit is true.
        ASSERT_EQ(plan.commands.size(), 2u);
        EXPECT_TRUE(TerminalCommand::run(plan.commands, 5));
        EXPECT_TRUE(waitForLine(text));
    }

    // Without submitting, the text waits in the line until a later submit completes it.
    EXPECT_TRUE(
        TerminalCommand::run(InjectionPlan::make("tmux", std::nullopt, meta(), "-first half, ", false).commands, 5));
    EXPECT_TRUE(
        TerminalCommand::run(InjectionPlan::make("tmux", std::nullopt, meta(), "second half", true).commands, 5));
    EXPECT_TRUE(waitForLine("-first half, second half"));
    const auto lines = screenLines();
    // If the first half had been submitted by itself, cat would have echoed it as its own line.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "-first half, "), 0);
}

TEST_F(TmuxServer, PaneProcessShowsTmuxAndItsTerminal)
{
    ASSERT_GT(m_panePid, 1);
    // walk returns the pane's process first and then its parent; the limit of 2 stops at tmux.
    const auto entries = ProcessAncestry::walk(m_panePid, 2);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(m_paneTty.starts_with("/dev/pts/")) << m_paneTty;
    // Entries store the tty without the "/dev/" prefix, so the first five characters of the pane's
    // tty are stripped.
    EXPECT_EQ(entries[0].tty, m_paneTty.substr(5));
    // fs::canonical resolves links such as /bin into /usr/bin, so the expected paths compare equal
    // to the ones walk reports.
    EXPECT_EQ(entries[0].path, fs::canonical("/bin/cat").string());
    EXPECT_EQ(entries[1].path, fs::canonical("/usr/bin/tmux").string());

    // The pane's own environment, as the hook program would see it.
    const auto raw = readFile("/proc/" + std::to_string(m_panePid) + "/environ").value_or("");
    TerminalDetector::Environment env;
    std::size_t start = 0;
    while (start < raw.size()) {
        const auto end = raw.find('\0', start);
        const std::string entry = raw.substr(start, end - start);
        const auto equals = entry.find('=');
        // Entries without '=' are skipped rather than added with an empty value.
        if (equals != std::string::npos)
            env.emplace(entry.substr(0, equals), entry.substr(equals + 1));
        // When no further NUL is found, the loop ends after the last entry.
        start = end == std::string::npos ? raw.size() : end + 1;
    }
    const auto detection = TerminalDetector::detect(env);
    EXPECT_EQ(detection.name, "tmux");
    EXPECT_EQ(detection.meta.at("TMUX_PANE"), m_pane);
    // Only the socket part of TMUX is checked, because the numbers after the comma are set by tmux
    // itself.
    EXPECT_TRUE(detection.meta.at("TMUX").starts_with(m_socket + ","));

    // The identifiers found are enough to focus and type into this very pane.
    const auto plan = InjectionPlan::make(detection.name, entries[0].tty, detection.meta, "found it", true);
    EXPECT_TRUE(TerminalCommand::run(plan.commands, 5));
    EXPECT_TRUE(waitForLine("found it"));
}
