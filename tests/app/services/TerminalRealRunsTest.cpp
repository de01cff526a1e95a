// Terminal control and jumping against real programs: a private tmux server, and xterm on a
// private X server with a window manager.
#include "app/services/DesktopTerminalControl.h"
#include "app/services/DesktopTerminalJumper.h"
#include "platform/KeystrokeTyper.h"
#include "platform/Workspace.h"
#include "platform/X11Windows.h"
#include "support/PrivateTmux.h"
#include "support/ScopedTempHome.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace corvelle;

namespace
{

// Lets Qt deliver queued events, such as completions posted from workers, for up to 20 ms per
// round, then sleeps 10 ms. The final check after the deadline counts a condition that became true
// during the last sleep.
template <typename Check> bool spinUntil(Check check, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (check())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return check();
}

// Returns nullopt if the completion never fires within ms. Comparing with true or false therefore
// tells a timeout apart from a reported failure.
std::optional<bool> await(const std::function<void(TerminalControl::Completion)>& start, int ms = 20000)
{
    std::optional<bool> result;
    start([&](bool delivered) { result = delivered; });
    spinUntil([&] { return result.has_value(); }, ms);
    return result;
}

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Members are constructed in declaration order. jumper needs workspace, and control needs
// workspace, typer and jumper, so this order must stay.
class RealTerminals : public ::testing::Test
{
protected:
    corvelle::testing::ScopedTempHome home{"cv-term"};
    X11Workspace workspace;
    XdotoolTyper typer;
    DesktopTerminalJumper jumper{workspace};
    DesktopTerminalControl control{workspace, typer, jumper};

    // The session names its pane only through termMeta, the map tmux.meta gives for the pane. No
    // tty is set, so control has to go through tmux.
    SessionActivity tmuxSession(const corvelle::testing::PrivateTmux& tmux, const QString& pane) const
    {
        SessionActivity session;
        session.sessionId = "tmux-session";
        session.source = "claude";
        session.termMeta = tmux.meta(pane);
        return session;
    }
};

// Set for the copy of this program that runs on the private X server.
const char* const kXtermChild = "CORVELLE_XTERM_CHILD";

} // namespace

TEST_F(RealTerminals, JumpSelectsTheSessionsTmuxPane)
{
    corvelle::testing::PrivateTmux tmux(home.path());
    const QString pane = tmux.start(QStringLiteral("first"), QStringLiteral("exec cat"));
    ASSERT_TRUE(pane.startsWith(QLatin1Char('%'))) << pane.toStdString();
    const QString neighbour = tmux.split(pane, QStringLiteral("exec cat"));
    const QString elsewhere = tmux.newWindow(QStringLiteral("second"), QStringLiteral("exec cat"));
    ASSERT_FALSE(elsewhere.isEmpty());
    // Before the jump the pane is neither in the active window nor the active pane, since the
    // split and the new window took focus. The "11" afterwards therefore proves the jump changed
    // both.
    ASSERT_EQ(tmux.query(pane, QStringLiteral("#{window_active}#{pane_active}")), QStringLiteral("00"));

    JumpRequest request;
    request.meta = tmux.meta(pane);
    std::optional<bool> focused;
    jumper.focus(request, [&](bool result) { focused = result; });
    ASSERT_TRUE(spinUntil([&] { return focused.has_value(); }));
    EXPECT_TRUE(*focused);
    EXPECT_EQ(tmux.query(pane, QStringLiteral("#{window_active}#{pane_active}")), QStringLiteral("11"));
    EXPECT_EQ(tmux.query(neighbour, QStringLiteral("#{pane_active}")), QStringLiteral("0"));
    EXPECT_EQ(tmux.query(elsewhere, QStringLiteral("#{window_active}")), QStringLiteral("0"));

    // A pane that is not there fails the jump.
    request.meta = tmux.meta(QStringLiteral("%999"));
    focused.reset();
    jumper.focus(request, [&](bool result) { focused = result; });
    ASSERT_TRUE(spinUntil([&] { return focused.has_value(); }));
    EXPECT_FALSE(*focused);
}

TEST_F(RealTerminals, SendTypesIntoTheTmuxPaneAndInterruptPressesEscape)
{
    corvelle::testing::PrivateTmux tmux(home.path());
    const QString keyFile = QString::fromStdString((home.path() / "key").string());
    // Only echo is off and canonical mode stays on, so cat gets the text, and the text shows on
    // screen, only after Enter. Seeing it proves the line was submitted.
    const QString pane = tmux.start(QStringLiteral("first"), QStringLiteral("stty -echo; echo ready; exec cat"));
    ASSERT_TRUE(tmux.waitForText(pane, QStringLiteral("ready")));
    // The key pane reads one raw byte and writes it out in hex.
    const QString keyPane = tmux.newWindow(
        QStringLiteral("keys"),
        QStringLiteral("stty raw -echo; echo ready; dd bs=1 count=1 2>/dev/null | od -An -tx1 > '%1'; sleep 60")
            .arg(keyFile));
    ASSERT_TRUE(tmux.waitForText(keyPane, QStringLiteral("ready")));
    int replies = 0;
    // Counts deliveries, so the failed send below can be shown not to count.
    control.onReplyDelivered = [&] { ++replies; };

    // As the control request "send" passes it: not allowed to type, submitted.
    EXPECT_EQ(await([&](auto done) { control.send("-x hello", tmuxSession(tmux, pane), false, true, done); }), true);
    EXPECT_TRUE(tmux.waitForText(pane, QStringLiteral("-x hello"))) << tmux.capture(pane).toStdString();
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(control.canReply(tmuxSession(tmux, pane)));

    EXPECT_EQ(await([&](auto done) {
                  control.press("Escape", 53, false, tmuxSession(tmux, keyPane), "interrupting the agent", done);
              }),
              true);
    // 1b is the hex of the Escape byte.
    EXPECT_TRUE(spinUntil([&] { return readText(keyFile).trimmed() == QStringLiteral("1b"); }))
        << readText(keyFile).toStdString();

    // A pane that is not there: not delivered, not counted.
    EXPECT_EQ(
        await([&](auto done) { control.send("hello", tmuxSession(tmux, QStringLiteral("%999")), false, true, done); }),
        false);
    // Still 1: the undelivered send did not fire onReplyDelivered.
    EXPECT_EQ(replies, 1);
}

// Runs on the X server. The session's tty is that of the xterm named by the environment; its
// window must come to the front and take the typed reply.
TEST_F(RealTerminals, DISABLED_XtermAsChild)
{
    // Only the parent test sets this variable. In a normal run the test is skipped, and the
    // DISABLED_ prefix already keeps it out unless disabled tests are asked for.
    const char* tty = std::getenv(kXtermChild);
    if (!tty)
        GTEST_SKIP();
    ASSERT_TRUE(X11Windows::connection());
    SessionActivity session;
    session.sessionId = "xterm-session";
    session.source = "claude";
    session.tty = tty;
    const auto window = workspace.terminalWindow(tty);
    ASSERT_TRUE(window);
    // The parent brought another xterm to the front, so the session's window starts out inactive.
    ASSERT_NE(workspace.activeWindow(), window);
    // The terminal's window is looked up on a worker; the answer is there once it is done.
    control.canReply(session);
    QDeadlineTimer lookedUp(10000);
    while (control.lookingUp() && !lookedUp.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(control.canReply(session));

    // Only the tty is given, so the window has to be found from the tty alone.
    EXPECT_TRUE(jumper.jump({std::nullopt, tty, {}, std::nullopt}));
    EXPECT_TRUE(spinUntil([&] { return workspace.activeWindow() == window; }));
    // The parent matches this decimal window id against xdotool's output. The flush makes sure it
    // reaches the parent's pipe before the process exits.
    std::printf("active:%u\n", *window);
    std::fflush(stdout);

    const char* marker = std::getenv("CORVELLE_MARKER");
    ASSERT_TRUE(marker);
    // If the reply is typed into the session's shell, running it writes "typed -x" to the marker
    // file, which the parent checks.
    const std::string reply = std::string("echo \"typed -x\" > '") + marker + "'";
    EXPECT_EQ(await([&](auto done) { control.send(reply, session, true, true, done); }), true);
}

TEST_F(RealTerminals, AReplyIsTypedIntoTheXtermOfTheSessionsTty)
{
    // Keeps the child run of this binary from starting another desktop and child in turn.
    if (std::getenv(kXtermChild))
        GTEST_SKIP();
    corvelle::testing::XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    const QString ttyFile = QString::fromStdString((home.path() / "tty").string());
    const QString marker = QString::fromStdString((home.path() / "marker").string());
    // The shell writes its tty to a file and then execs sh, so the session keeps that tty and the
    // file tells the test which one it is.
    ASSERT_TRUE(desktop.startProgram(QStringLiteral("/usr/bin/xterm"),
                                     {QStringLiteral("-title"),
                                      QStringLiteral("session"),
                                      QStringLiteral("-e"),
                                      QStringLiteral("/bin/sh"),
                                      QStringLiteral("-c"),
                                      QStringLiteral("cd \"$HOME\"; tty > '%1'; exec /bin/sh").arg(ttyFile)}));
    ASSERT_TRUE(desktop.waitFor([&] { return readText(ttyFile).startsWith(QStringLiteral("/dev/")); }, 15000));
    const QString tty = readText(ttyFile).trimmed();
    // A second terminal comes up in front of the session's one.
    ASSERT_TRUE(
        desktop.startProgram(QStringLiteral("/usr/bin/xterm"), {QStringLiteral("-title"), QStringLiteral("other")}));
    const auto windowOf = [&](const QString& title) {
        return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title})
            .trimmed();
    };
    // Waits until "other" is the active window, so the session window is known to be behind when
    // the child starts.
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            const QString other = windowOf(QStringLiteral("other"));
            return !other.isEmpty()
                   && desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == other;
        },
        15000));
    const QString sessionWindow = windowOf(QStringLiteral("session"));

    // The child gets the private desktop's environment, so it talks to that X server, plus the tty
    // and marker it reads.
    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromUtf8(kXtermChild), tty);
    environment.insert(QStringLiteral("CORVELLE_MARKER"), marker);
    QProcess child;
    child.setProcessEnvironment(environment);
    // Runs this same test binary, limited to the disabled child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RealTerminals.DISABLED_XtermAsChild")});
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // Checks that the window the child saw as active is the session's one.
    EXPECT_TRUE(output.contains(QStringLiteral("active:%1\n").arg(sessionWindow))) << output.toStdString();
    // The window manager's own record agrees.
    EXPECT_TRUE(desktop.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")})
                    .contains(QStringLiteral("0x%1").arg(sessionWindow.toUInt(), 0, 16)));
    EXPECT_TRUE(desktop.waitFor([&] { return readText(marker) == QStringLiteral("typed -x\n"); }, 15000))
        << readText(marker).toStdString();
}

// Runs on the X server: jumps to the tmux pane named by the environment and prints the window
// that is then active.
TEST_F(RealTerminals, DISABLED_TmuxClientAsChild)
{
    const char* socket = std::getenv("CORVELLE_TMUX_CHILD");
    const char* pane = std::getenv("CORVELLE_TMUX_PANE");
    if (!socket || !pane)
        GTEST_SKIP();
    ASSERT_TRUE(X11Windows::connection());
    const auto before = workspace.activeWindow();
    ASSERT_TRUE(before);
    std::optional<bool> focused;
    // The request carries only tmux meta, TMUX built from the socket and TMUX_PANE, with no tty.
    // The jumper must find the pane's client and that client's window.
    jumper.focus(
        {std::nullopt, std::nullopt, {{"TMUX", std::string(socket) + ",1,0"}, {"TMUX_PANE", pane}}, std::nullopt},
        [&](bool result) { focused = result; });
    ASSERT_TRUE(spinUntil([&] { return focused.has_value(); }));
    EXPECT_TRUE(*focused);
    // The window manager clears the active window on the way, so wait for the expected one.
    const char* expected = std::getenv("CORVELLE_TMUX_CLIENT_WINDOW");
    ASSERT_TRUE(expected);
    // Base 0 accepts the id in decimal or with a 0x prefix.
    const auto clientWindow = static_cast<Workspace::Window>(std::strtoul(expected, nullptr, 0));
    // The result is ignored, and the parent judges the printed id. A timeout still prints, with 0
    // when no window is active.
    spinUntil([&] { return workspace.activeWindow() == clientWindow; });
    const auto active = workspace.activeWindow();
    std::printf("active:%u\n", active.value_or(0));
    std::fflush(stdout);
}

TEST_F(RealTerminals, JumpToATmuxPaneBringsUpTheWindowOfItsClient)
{
    if (std::getenv("CORVELLE_TMUX_CHILD"))
        GTEST_SKIP();
    corvelle::testing::XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    corvelle::testing::PrivateTmux tmux(home.path());
    const QString pane = tmux.start(QStringLiteral("first"), QStringLiteral("exec cat"));
    const QString elsewhere = tmux.newWindow(QStringLiteral("second"), QStringLiteral("exec cat"));
    ASSERT_FALSE(elsewhere.isEmpty());
    // The socket is the first comma-separated field of the pane's TMUX value.
    const QString socket = QString::fromStdString(tmux.meta(pane).at("TMUX")).section(QLatin1Char(','), 0, 0);
    ASSERT_TRUE(desktop.startProgram(QStringLiteral("/usr/bin/xterm"),
                                     {QStringLiteral("-title"),
                                      QStringLiteral("client"),
                                      QStringLiteral("-e"),
                                      QStringLiteral("/usr/bin/tmux"),
                                      QStringLiteral("-S"),
                                      socket,
                                      QStringLiteral("attach"),
                                      QStringLiteral("-t"),
                                      QStringLiteral("main")}));
    // Until a client is attached there is no client window to jump to.
    ASSERT_TRUE(desktop.waitFor([&] { return !tmux.tmux({QStringLiteral("list-clients")}).isEmpty(); }, 15000));
    ASSERT_TRUE(
        desktop.startProgram(QStringLiteral("/usr/bin/xterm"), {QStringLiteral("-title"), QStringLiteral("other")}));
    const auto windowOf = [&](const QString& title) {
        return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title})
            .trimmed();
    };
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            const QString other = windowOf(QStringLiteral("other"));
            return !other.isEmpty()
                   && desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed() == other;
        },
        15000));
    const QString clientWindow = windowOf(QStringLiteral("client"));
    ASSERT_FALSE(clientWindow.isEmpty());

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QStringLiteral("CORVELLE_TMUX_CHILD"), socket);
    environment.insert(QStringLiteral("CORVELLE_TMUX_PANE"), pane);
    environment.insert(QStringLiteral("CORVELLE_TMUX_CLIENT_WINDOW"), clientWindow);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=RealTerminals.DISABLED_TmuxClientAsChild")});
    ASSERT_TRUE(child.waitForFinished(90000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("active:%1\n").arg(clientWindow))) << output.toStdString();
    // The pane's window, which was behind the "second" window, must now be active inside tmux as
    // well.
    EXPECT_EQ(tmux.query(pane, QStringLiteral("#{window_active}")), QStringLiteral("1"));
}
