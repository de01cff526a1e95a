// On a real X server the Shortcuts pane says where global shortcuts work: in every application,
// whether the server offers RECORD (which only the outside clicks need) or not, with no button
// (there is nothing to grant on this desktop); and a key another X client already holds is named
// in its action's row.
#include "app/prefs/ShortcutGrabs.h"
#include "app/settings/SettingRow.h"
#include "app/settings/ShortcutsPane.h"
#include "platform/X11GlobalInput.h"
#include "support/AppTestSupport.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

using corvelle::testing::XDesktop;

namespace
{

// The pane is built in a child copy of this program on the private X display, since the test
// program itself runs without one.
constexpr const char* kChildTest = "GlobalShortcutsRowChild.DISABLED_PrintsTheRow";
constexpr const char* kHolderTest = "GlobalShortcutsRowChild.DISABLED_HoldsShiftSuperA";

// Runs this same test program on the private display with a filter that selects a single test. The
// DISABLED_ prefix keeps both child tests out of a normal run, and --gtest_also_run_disabled_tests
// lets the child run the selected one.
QProcess* startChild(corvelle::testing::XDesktop& desktop, const char* test)
{
    return desktop.startProgram(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--gtest_also_run_disabled_tests"),
                                 QStringLiteral("--gtest_filter=") + QString::fromUtf8(test)});
}

} // namespace

// Prints one line each for the platform, the accessibility row's caption, that row's button count
// and the approve row's caption. The parent parses these lines from the child's output.
TEST(GlobalShortcutsRowChild, DISABLED_PrintsTheRow)
{
    corvelle::testing::TempHome home;
    corvelle::X11GlobalInput input;
    // The grabs are created over the X input before the pane, so the pane can report what the
    // server answered about each key.
    corvelle::ShortcutGrabs grabs(input);
    corvelle::ShortcutsPane pane;
    corvelle::SettingRow* row = pane.findChild<corvelle::SettingRow*>(QStringLiteral("accessibilityRow"));
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("caption %s\n", qPrintable(row->caption()->text()));
    std::printf("buttons %d\n", int(row->findChildren<QPushButton*>().size()));
    // The server's answer about the default keys.
    corvelle::testing::spinUntil(
        [&] { return grabs.state(corvelle::CVAction::approve) != corvelle::ShortcutGrabs::State::asking; },
        std::chrono::seconds(30));
    std::printf("approve %s\n", qPrintable(pane.row(corvelle::CVAction::approve)->caption()->text()));
    std::fflush(stdout);
}

TEST(GlobalShortcutsRowChild, DISABLED_HoldsShiftSuperA)
{
    // Holds a key grab on the shared display and reports on one line whether the server gave it.
    corvelle::X11GlobalInput input;
    input.setGrabHandler([](const std::vector<corvelle::KeyGrab>&, const std::vector<corvelle::GrabResult>& results) {
        std::printf("%s\n", results.front() == corvelle::GrabResult::taken ? "holding" : "refused");
        // The parent reads this line while the holder is still running, so it is flushed at once.
        std::fflush(stdout);
    });
    input.grabKeys({{'a', 0x41}});
    // The event loop keeps the grab held while the parent's child runs. The timer ends the holder
    // after 120 seconds if nothing else stops it first.
    QTimer::singleShot(120000, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
}

TEST(GlobalShortcutsRowDesktop, SaysWhatThisXServerAllows)
{
    struct Case
    {
        const char* name;
        QStringList serverArguments;
        const char* caption;
    };
    // Keys are taken with grabs, which every X server offers.
    const Case cases[] = {
        {"with RECORD", {}, "Work in every application"},
        {"without RECORD", {QStringLiteral("-extension"), QStringLiteral("RECORD")}, "Work in every application"},
    };
    // Each case starts its own server, because the server arguments must be set before start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XDesktop desktop;
        desktop.setServerArguments(c.serverArguments);
        if (!desktop.start({}))
            CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
        QProcess* child = startChild(desktop, kChildTest);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitForFinished(120000));
        const QString output = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString() << child->readAllStandardError().toStdString();
        // Confirms the child ran on X rather than on some other platform.
        EXPECT_TRUE(output.contains(QLatin1String("platform xcb"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("caption ") + QLatin1String(c.caption))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("buttons 0"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("approve Allow the permission card"))) << output.toStdString();
        // No other client holds a key in these cases, so no row should name one.
        EXPECT_FALSE(output.contains(QLatin1String("Another program"))) << output.toStdString();
    }
}

TEST(GlobalShortcutsRowDesktop, AKeyAnotherClientHoldsIsNamedInItsRow)
{
    XDesktop desktop;
    if (!desktop.start({}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    QProcess* holder = startChild(desktop, kHolderTest);
    ASSERT_TRUE(holder);
    QByteArray held;
    // Each poll waits up to 50 milliseconds for output and appends it, so a status line that
    // arrives in pieces is still found. Polling stops after 30 seconds.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            holder->waitForReadyRead(50);
            held += holder->readAllStandardOutput();
            return held.contains("holding\n") || held.contains("refused\n");
        },
        30000))
        << held.toStdString();
    // Only a holder that actually got the grab lets the rest of the test mean anything.
    ASSERT_TRUE(held.contains("holding\n")) << held.toStdString();

    // The child starts while the holder is still running and still holding the key.
    QProcess* child = startChild(desktop, kChildTest);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->waitForFinished(120000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    EXPECT_EQ(child->exitCode(), 0) << output.toStdString() << child->readAllStandardError().toStdString();
    // The approve row's caption gains a second line that names the held key and says the action
    // then works only in the panel.
    EXPECT_TRUE(
        output.contains(QLatin1String("approve Allow the permission card the panel shows, and only while it shows it.\n"
                                      "Another program holds Shift+Super+A: it works only in the panel.")))
        << output.toStdString();
}
