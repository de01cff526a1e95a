/*
 * Tests DesktopTerminalControl, which decides whether a session's terminal can be replied to and
 * types text or presses keys into it. FakeWorkspace maps tty names to windows and can ignore
 * activation, and FakeTyper records typing and can hold its completions so the test decides when
 * typing ends. The fixture ties one window to pts/7 and makes another window active, so every
 * delivery must first bring the target to the front. canReply answers from memory filled by a
 * background look-up, so tests ask, wait for lookingUp() to clear, and ask again. Answer collects
 * each send's or press's result while serving the event loop.
 */
#include "app/services/DesktopTerminalControl.h"
#include "app/services/DesktopTerminalJumper.h"
#include "app/services/SessionChecks.h"
#include "platform/KeystrokeTyper.h"
#include "platform/Workspace.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace corvelle;
using corvelle::testing::spinUntil;

namespace
{

// Terminal windows by tty, and which one is active; activation makes a window active unless
// the window manager is told to ignore it.
class FakeWorkspace final : public Workspace
{
public:
    // Stripping "/dev/" lets "pts/7" and "/dev/pts/7" find the same entry; each call is counted so
    // tests can see whether an answer came from memory.
    std::optional<Window> terminalWindow(std::string_view tty) const override
    {
        ++lookups;
        if (tty.starts_with("/dev/"))
            tty.remove_prefix(5);
        const auto found = windows.find(std::string(tty));
        return found == windows.end() ? std::nullopt : std::optional<Window>(found->second);
    }
    std::optional<Window> activeWindow() const override
    {
        return active;
    }
    // onActivate runs before the window is recorded, and success is reported even when the window
    // manager ignores the request, so only activeWindow shows whether activation really worked.
    bool activate(Window window) override
    {
        if (onActivate)
            onActivate();
        activated.push_back(window);
        if (windowManagerObeys)
            active = window;
        return true;
    }

    std::map<std::string, Window> windows;
    std::optional<Window> active;
    bool windowManagerObeys = true;
    std::function<void()> onActivate;
    std::vector<Window> activated;
    // Atomic and mutable because the const look-up runs on a worker thread while the test reads
    // the count.
    mutable std::atomic<int> lookups{0};
};

class FakeTyper final : public KeystrokeTyper
{
public:
    struct Typed
    {
        Window window;
        std::string text;
        bool submit;
        bool operator==(const Typed&) const = default;
    };

    bool available() const override
    {
        return isAvailable;
    }
    // With holdAnswers set, the completion is stored instead of called, so the send stays in
    // flight until the test runs it.
    void type(Window window, const std::string& text, bool submit, Completion done) override
    {
        typed.push_back({window, text, submit});
        if (holdAnswers)
            held.push_back(std::move(done));
        else
            done(true);
    }
    // Presses always complete at once; shift is recorded as a "shift+" prefix and submit is
    // recorded as false.
    void press(Window window, const std::string& keysym, bool shift, Completion done) override
    {
        pressed.push_back({window, shift ? "shift+" + keysym : keysym, false});
        done(true);
    }

    bool isAvailable = true;
    bool holdAnswers = false;
    std::vector<Completion> held;
    std::vector<Typed> typed;
    std::vector<Typed> pressed;
};

// Waits, serving the event loop, for an answer.
class Answer
{
public:
    // The callback captures this, so the Answer must outlive any call to it.
    TerminalControl::Completion callback()
    {
        return [this](bool delivered) { m_value = delivered; };
    }
    // Alternates 20 ms of event processing with 5 ms of sleep until a value arrives; returns
    // nullopt if the deadline passes first.
    std::optional<bool> wait(int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!m_value && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return m_value;
    }
    std::optional<bool> now() const
    {
        return m_value;
    }

private:
    std::optional<bool> m_value;
};

constexpr Workspace::Window kWindow = 0x4200001;

// termMeta is assigned only when meta has entries, so a session without them leaves the field
// untouched.
SessionActivity session(std::string id, std::optional<std::string> tty, std::map<std::string, std::string> meta = {})
{
    SessionActivity s;
    s.sessionId = std::move(id);
    s.source = "claude";
    s.event = "Stop";
    s.tty = std::move(tty);
    if (!meta.empty())
        s.termMeta = std::move(meta);
    return s;
}

class TerminalControlRoads : public ::testing::Test
{
protected:
    // The active window starts as one other than kWindow, so any delivery has to activate the
    // target first; onReplyDelivered counts only successful text deliveries, as the unchanged
    // count after a successful press shows.
    TerminalControlRoads()
    {
        workspace.windows["pts/7"] = kWindow;
        workspace.active = 0x99;
        control.onReplyDelivered = [this] { ++replies; };
    }

    FakeWorkspace workspace;
    FakeTyper typer;
    DesktopTerminalJumper jumper{workspace};
    DesktopTerminalControl control{workspace, typer, jumper};
    int replies = 0;

    // Asks, lets the look-up of the terminal finish, and asks again.
    bool settledCanReply(const SessionActivity& s)
    {
        control.canReply(s);
        EXPECT_TRUE(spinUntil([&] { return !control.lookingUp(); }));
        return control.canReply(s);
    }
};

} // namespace

TEST_F(TerminalControlRoads, OffersAReplyOnlyWhereARoadExists)
{
    struct Case
    {
        const char* name;
        SessionActivity session;
        bool typerAvailable;
        bool expected;
    };
    auto remote = session("r", "pts/7", {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%1"}});
    remote.host = "build-box";
    auto iterm = session("i", "ttys003");
    iterm.terminal = "iTerm";
    // Panes named by their environment variables are reachable with no typer and no tty; a
    // relative socket, a network listen address or a remote host refuses; a plain terminal needs
    // both a typer and a known window; a terminal named for scripting is refused where no script
    // engine runs.
    const Case cases[] = {
        {"tmux pane", session("a", std::nullopt, {{"TMUX", "/tmp/s,1,0"}, {"TMUX_PANE", "%1"}}), false, true},
        {"wezterm pane", session("a", std::nullopt, {{"WEZTERM_PANE", "3"}}), false, true},
        {"kitty window",
         session("a", std::nullopt, {{"KITTY_WINDOW_ID", "2"}, {"KITTY_LISTEN_ON", "unix:/tmp/k"}}),
         false,
         true},
        {"tmux with a relative socket", session("a", "pts/7", {{"TMUX", "s,1,0"}, {"TMUX_PANE", "%1"}}), true, false},
        {"kitty over tcp",
         session("a", "pts/7", {{"KITTY_WINDOW_ID", "2"}, {"KITTY_LISTEN_ON", "tcp:h:1"}}),
         true,
         false},
        {"remote session", remote, true, false},
        {"plain terminal whose window is known", session("a", "pts/7"), true, true},
        {"plain terminal, /dev/ form", session("a", "/dev/pts/7"), true, true},
        {"plain terminal, nothing to type with", session("a", "pts/7"), false, false},
        {"plain terminal without a known window", session("a", "pts/8"), true, false},
        {"no tty", session("a", std::nullopt), true, false},
        {"script terminal where no script runs", iterm, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typer.isAvailable = c.typerAvailable;
        EXPECT_EQ(settledCanReply(c.session), c.expected);
    }
}

TEST_F(TerminalControlRoads, AnswerIsRememberedBriefly)
{
    ASSERT_TRUE(settledCanReply(session("a", "pts/7")));
    const int lookups = workspace.lookups.load();
    // A different session on the same tty is answered from memory, with no new look-up.
    EXPECT_TRUE(control.canReply(session("b", "pts/7")));
    EXPECT_FALSE(control.lookingUp());
    EXPECT_EQ(workspace.lookups.load(), lookups);
}

// Finding a terminal's window reads the process table and every window of the X server: the
// panel's question is answered from memory at once, the look-up runs on a worker, and the rows
// are told when the answer comes in.
TEST_F(TerminalControlRoads, TheTerminalIsLookedUpOffTheGuiThread)
{
    // Counts the changed signal that tells rows the look-up's answer has arrived.
    QSignalSpy announced(&SessionChecks::shared(), &SessionChecks::changed);
    const auto waiting = session("a", "pts/7");
    EXPECT_FALSE(control.canReply(waiting)) << "unknown reads as out of reach; nothing is waited for";
    EXPECT_TRUE(control.lookingUp());
    EXPECT_FALSE(control.canReply(waiting));
    ASSERT_TRUE(spinUntil([&] { return !control.lookingUp(); }));
    EXPECT_EQ(workspace.lookups.load(), 1) << "one look-up however often asked";
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(control.canReply(waiting));
}

TEST_F(TerminalControlRoads, RefusedTextsAndSessionsTouchNothing)
{
    auto remote = session("s", "pts/7");
    remote.host = "build-box";
    struct Case
    {
        const char* name;
        std::string text;
        SessionActivity session;
    };
    const Case cases[] = {
        {"empty", "", session("s", "pts/7")},
        {"only white space and line breaks", "  \n\t\r\n ", session("s", "pts/7")},
        {"NUL", std::string("yes\0rm", 6), session("s", "pts/7")},
        {"inner line break", "first\nsecond", session("s", "pts/7")},
        {"inner carriage return", "first\rsecond", session("s", "pts/7")},
        {"escape sequence", "a\x1b[Ab", session("s", "pts/7")},
        {"remote session", "hello", remote},
        {"tmux with a relative socket", "hello", session("s", "pts/7", {{"TMUX", "s,1,0"}, {"TMUX_PANE", "%1"}})},
        {"tmux pane named by name", "hello", session("s", "pts/7", {{"TMUX", "/s,1,0"}, {"TMUX_PANE", "main"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer answer;
        control.send(c.text, c.session, true, true, answer.callback());
        EXPECT_EQ(answer.wait(), false);
    }
    auto remotePress = session("s", "pts/7");
    remotePress.host = "build-box";
    Answer pressed;
    control.press("Escape", 53, false, remotePress, "interrupting the agent", pressed.callback());
    EXPECT_EQ(pressed.wait(), false);
    EXPECT_TRUE(typer.typed.empty());
    EXPECT_TRUE(typer.pressed.empty());
    EXPECT_TRUE(workspace.activated.empty());
    EXPECT_EQ(replies, 0);

    // Nothing was left marked as sending.
    Answer later;
    // Succeeding afterwards shows none of the refusals left the session marked as sending; the
    // surrounding spaces are trimmed.
    control.send(" next ", session("s", "pts/7"), true, true, later.callback());
    EXPECT_EQ(later.wait(), true);
}

TEST_F(TerminalControlRoads, TypesIntoTheVerifiedWindowForEveryCaller)
{
    // The client's road (no typing into the tab in front) and the panel's reach the same window:
    // it serves exactly the session's terminal, whichever tab another terminal shows.
    Answer fromClient;
    // Arguments are text, session, whether the panel sent it (false here is the client's road),
    // whether to submit, and the completion.
    control.send("yes", session("s", "pts/7"), false, true, fromClient.callback());
    EXPECT_EQ(fromClient.wait(), true);
    Answer typed;
    control.send("  -x hello \n", session("s", "/dev/pts/7"), true, false, typed.callback());
    EXPECT_EQ(typed.wait(), true);
    EXPECT_EQ(workspace.activated, (std::vector<Workspace::Window>{kWindow, kWindow}));
    // Leading and trailing white space and the line break are trimmed: "  -x hello \n" is typed as
    // "-x hello".
    EXPECT_EQ(typer.typed, (std::vector<FakeTyper::Typed>{{kWindow, "yes", true}, {kWindow, "-x hello", false}}));
    EXPECT_EQ(replies, 2);
    typer.typed.clear();
    workspace.activated.clear();

    Answer pressed;
    control.press("Tab", 48, true, session("s", "pts/7"), "editing Codex's answer", pressed.callback());
    EXPECT_EQ(pressed.wait(), true);
    EXPECT_EQ(typer.pressed, (std::vector<FakeTyper::Typed>{{kWindow, "shift+Tab", false}}));
    Answer unknownKey;
    // A key the control does not know is refused, and the reply count is unchanged.
    control.press("F13", 105, false, session("s", "pts/7"), "pressing", unknownKey.callback());
    EXPECT_EQ(unknownKey.wait(), false);
    EXPECT_EQ(replies, 2);
}

TEST_F(TerminalControlRoads, ATerminalNamedLikeAScriptableOneIsTypedIntoWhereNoScriptRuns)
{
    // GNOME Terminal and Xfce Terminal are named "Terminal"; no script engine runs here.
    auto gnome = session("g", "pts/7");
    gnome.terminal = "Terminal";
    EXPECT_TRUE(settledCanReply(gnome));
    for (const bool fromPanel : {false, true}) {
        SCOPED_TRACE(fromPanel ? "panel" : "client");
        Answer answer;
        control.send("run the tests", gnome, fromPanel, true, answer.callback());
        EXPECT_EQ(answer.wait(), true);
    }
    EXPECT_EQ(typer.typed,
              (std::vector<FakeTyper::Typed>{{kWindow, "run the tests", true}, {kWindow, "run the tests", true}}));

    // Without a window that serves only its terminal device (tabs of one terminal server), nothing.
    auto tabbed = session("t", "pts/9");
    tabbed.terminal = "Terminal";
    EXPECT_FALSE(settledCanReply(tabbed));
    Answer none;
    control.send("run the tests", tabbed, true, true, none.callback());
    EXPECT_EQ(none.wait(), false);
    EXPECT_EQ(typer.typed.size(), 2u);
}

TEST_F(TerminalControlRoads, NothingIsTypedWhenTheWindowNeverComesToTheFront)
{
    // Activation is recorded but the active window never changes, so the control must give up
    // without typing; the longer waits leave room for it to do so.
    workspace.windowManagerObeys = false;
    Answer answer;
    control.send("yes", session("s", "pts/7"), true, true, answer.callback());
    EXPECT_EQ(answer.wait(15000), false);
    EXPECT_EQ(workspace.activated, std::vector<Workspace::Window>{kWindow});
    EXPECT_TRUE(typer.typed.empty());
    Answer pressed;
    control.press("Escape", 53, false, session("s", "pts/7"), "interrupting the agent", pressed.callback());
    EXPECT_EQ(pressed.wait(15000), false);
    EXPECT_TRUE(typer.pressed.empty());
}

TEST_F(TerminalControlRoads, OneSendPerSessionAndOneDeliveryAtATimeAcrossSessions)
{
    workspace.windows["pts/8"] = kWindow + 1;
    typer.holdAnswers = true;
    // Whether another window was brought to the front while keys were still being typed: the
    // rest of them would land in that window.
    int activatedWhileTyping = 0;
    // Counts activations made while a completion is still held, which would move the remaining
    // keys into another window.
    workspace.onActivate = [&] { activatedWhileTyping += typer.held.empty() ? 0 : 1; };
    const auto waitForHeld = [&](std::size_t count) {
        QDeadlineTimer deadline(10000);
        while (typer.held.size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return typer.held.size();
    };
    // Runs the oldest held completion with the given result and drops it from the queue.
    const auto answerFirst = [&](bool typed) {
        auto answer = std::move(typer.held.front());
        typer.held.erase(typer.held.begin());
        answer(typed);
    };
    Answer first;
    control.send("one", session("s", "pts/7"), true, true, first.callback());
    ASSERT_EQ(waitForHeld(1), 1u);

    Answer second;
    control.send("two", session("s", "pts/7"), true, true, second.callback());
    // The refusal is immediate, since "one" is still in flight for the same session.
    EXPECT_EQ(second.now(), false) << "a second text for the same session is refused";
    // Texts and keys for other sessions, from the panel, a client and a Codex answer, wait.
    Answer other;
    control.send("three", session("t", "pts/8"), false, true, other.callback());
    Answer key;
    control.press("Escape", 53, false, session("t", "pts/8"), "interrupting the agent", key.callback());
    Answer last;
    control.send("five", session("u", "pts/7"), true, false, last.callback());

    // Finishing "one" lets the queued "three" for session t start; when it fails, the press for t
    // completes at once, then "five" for session u is held until answered.
    answerFirst(true);
    EXPECT_EQ(first.now(), true);
    ASSERT_EQ(waitForHeld(1), 1u) << "the next one starts once the first has ended";
    EXPECT_FALSE(other.now());
    answerFirst(false);
    EXPECT_EQ(other.now(), false);
    EXPECT_EQ(key.wait(), true);
    ASSERT_EQ(waitForHeld(1), 1u);
    answerFirst(true);
    EXPECT_EQ(last.now(), true);

    EXPECT_EQ(typer.typed,
              (std::vector<FakeTyper::Typed>{
                  {kWindow, "one", true}, {kWindow + 1, "three", true}, {kWindow, "five", false}}));
    EXPECT_EQ(typer.pressed, (std::vector<FakeTyper::Typed>{{kWindow + 1, "Escape", false}}));
    EXPECT_EQ(activatedWhileTyping, 0);
    // Only "one" and "five" count as delivered replies: "three" failed and presses are never
    // counted.
    EXPECT_EQ(replies, 2);
    typer.holdAnswers = false;
    Answer again;
    // After the queue drains, session s accepts a new send.
    control.send("four", session("s", "pts/7"), true, true, again.callback());
    EXPECT_EQ(again.wait(), true);
}
