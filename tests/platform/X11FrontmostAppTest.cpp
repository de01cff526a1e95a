#include "platform/X11FrontmostApp.h"

#include "platform/Workspace.h"
#include "platform/X11Windows.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace corvelle;

namespace
{

// Set for the copy of this program that runs on the private X server.
const char* const kChildVariable = "CORVELLE_FRONTMOST_CHILD";

// Spins the event loop until `check` holds or `ms` pass.
template <typename Check> bool spinUntil(Check check, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (check())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return check();
}

} // namespace

TEST(X11FrontmostApp, KnowsTheTerminalClasses)
{
    for (const char* name : {"XTerm",
                             "xterm",
                             "kitty",
                             "Alacritty",
                             "Gnome-terminal-server",
                             "konsole",
                             "org.wezfurlong.wezterm",
                             "com.mitchellh.ghostty",
                             "foot",
                             "Tilix",
                             "Terminator"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(X11FrontmostApp::isTerminalClass(name));
    }
    for (const char* name : {"", "firefox", "Code", "xtermx", "Gimp"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(X11FrontmostApp::isTerminalClass(name));
    }
}

TEST(X11FrontmostApp, WithoutX11TheFrontmostWindowIsUnknown)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    X11FrontmostApp frontmost;
    int changes = 0;
    frontmost.setChangeHandler([&] { ++changes; });
    EXPECT_EQ(frontmost.current(), std::nullopt);
    EXPECT_FALSE(frontmost.frontmostIsTerminal());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
}

// Runs on the X server: waits for the xterm whose pid it is given to be frontmost, then
// activates the other xterm and waits for the change to be announced.
TEST(X11FrontmostApp, DISABLED_ReportAsChild)
{
    const char* wanted = std::getenv(kChildVariable);
    if (!wanted)
        GTEST_SKIP();
    const char* otherWindow = std::getenv("CORVELLE_OTHER_WINDOW");
    ASSERT_TRUE(otherWindow);
    ASSERT_TRUE(X11Windows::connection());
    X11FrontmostApp frontmost;
    int changes = 0;
    frontmost.setChangeHandler([&] { ++changes; });
    ASSERT_TRUE(spinUntil([&] { return frontmost.current() && frontmost.current()->pid == std::atoi(wanted); }, 15000));
    const auto first = *frontmost.current();
    std::printf("first:%s:%d:%d\n", first.windowClass.c_str(), first.isTerminal ? 1 : 0, first.pid);

    const auto other = static_cast<X11Windows::Window>(std::strtoul(otherWindow, nullptr, 0));
    ASSERT_TRUE(X11Windows::activate(other));
    ASSERT_TRUE(
        spinUntil([&] { return changes > 0 && frontmost.current() && frontmost.current()->windowId == other; }, 15000));
    std::printf("then:%u:%d\n", frontmost.current()->windowId, frontmost.frontmostIsTerminal() ? 1 : 0);
    std::fflush(stdout);
}

TEST(X11FrontmostApp, ReportsAnXtermAsTheTerminalInFrontAndFollowsActivation)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    corvelle::testing::XDesktop desktop;
    if (!desktop.start({.windowManager = true}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    QProcess* first = desktop.startProgram(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("one")});
    ASSERT_TRUE(first);
    // Only windows that are mapped count: a window the manager has not shown yet can still
    // take the focus when it appears.
    const auto windowOf = [&](const QString& title) {
        return desktop
            .run(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title})
            .trimmed();
    };
    ASSERT_TRUE(desktop.waitFor([&] { return !windowOf(QStringLiteral("one")).isEmpty(); }, 15000));
    QProcess* second = desktop.startProgram(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("two")});
    ASSERT_TRUE(second);
    ASSERT_TRUE(desktop.waitFor([&] { return !windowOf(QStringLiteral("two")).isEmpty(); }, 15000));
    const QString secondWindow = windowOf(QStringLiteral("two"));
    const QString firstWindow = windowOf(QStringLiteral("one"));
    // The newest window takes the focus when the manager shows it; bring the first one up, and
    // see that it stays up, so the child starts from a known window.
    const auto activeWindow = [&] {
        return desktop.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed();
    };
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            if (activeWindow() != firstWindow)
                desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), firstWindow});
            QThread::msleep(200);
            return activeWindow() == firstWindow;
        },
        15000));

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromUtf8(kChildVariable), QString::number(first->processId()));
    environment.insert(QStringLiteral("CORVELLE_OTHER_WINDOW"), secondWindow);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=X11FrontmostApp.DISABLED_ReportAsChild")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("first:XTerm:1:%1\n").arg(first->processId()))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("then:%1:1\n").arg(secondWindow.toUInt()))) << output.toStdString();
}
