// On a real X server with a window manager, the open settings window that a larger text size
// grows stays on its screen, whole, and opens the page where it stood rather than at its top.
#include "app/kit/KeptWindow.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/Pane.h"
#include "app/settings/SettingsRoot.h"
#include "app/settings/SettingsWindow.h"
#include "support/AppTestSupport.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdio>

using namespace corvelle;
using corvelle::testing::XDesktop;

namespace
{

// The window is built in a child copy of this program on the private X display, since the test
// program itself runs without one.
constexpr const char* kChildTest = "SettingsGrowthChild.DISABLED_GrowsAtOneAndAHalf";

void printRect(const char* name, const QRect& r)
{
    std::printf("%s %d %d %d %d\n", name, r.x(), r.y(), r.width(), r.height());
    std::fflush(stdout);
}

// Runs the event loop until the window manager has framed `window` and left its frame alone for
// a moment; false when it did not within a minute (a hang).
bool frameSettled(QWidget& window)
{
    QDeadlineTimer deadline(60000);
    QRect last;
    int still = 0;
    while (!deadline.hasExpired()) {
        QTest::qWait(100);
        const QRect frame = window.frameGeometry();
        still = (frame == last && frame != window.geometry()) ? still + 1 : 0;
        last = frame;
        if (still >= 5)
            return true;
    }
    return false;
}

std::optional<QRect> printedRect(const QString& output, const char* name)
{
    const auto match =
        QRegularExpression(QString::fromUtf8(name) + QStringLiteral(" (-?\\d+) (-?\\d+) (\\d+) (\\d+)\\n"))
            .match(output);
    if (!match.hasMatch())
        return std::nullopt;
    return QRect(
        match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

} // namespace

TEST(SettingsGrowthChild, DISABLED_GrowsAtOneAndAHalf)
{
    corvelle::testing::TempHome home;
    CVSettings::d().set(CVSettings::contentScale.key, 1.0);
    SettingsWindow::show();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(frameSettled(*window));
    // Lower on the screen, where a user may have left it: its frame's top at 221.
    window->move(window->x(), 221);
    ASSERT_TRUE(frameSettled(*window));
    window->select(Pane::display);
    auto* page = window->findChild<QScrollArea*>(QStringLiteral("paneScroll"));
    ASSERT_NE(page, nullptr);
    QTest::qWait(200);
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the pane does not scroll at this size";
    bar->setValue(bar->maximum() / 2);
    printRect("screen", window->screen()->availableGeometry());
    printRect("before", window->frameGeometry());
    std::printf("place before %d of %d\n", bar->value(), bar->maximum());

    // As the Display pane's menu sets it.
    CVSettings::d().set(CVSettings::contentScale.key, 1.5);
    ASSERT_TRUE(frameSettled(*window));
    QTest::qWait(300);
    printRect("after", window->frameGeometry());
    bar = window->findChild<QScrollArea*>(QStringLiteral("paneScroll"))->verticalScrollBar();
    std::printf("place after %d of %d\n", bar->value(), bar->maximum());
    std::fflush(stdout);
    SettingsWindow::reset();
}

TEST(SettingsGrowthDesktop, ALargerTextSizeKeepsTheOpenWindowOnItsScreenAndItsPlaceInThePage)
{
    XDesktop desktop;
    if (!desktop.start({.windowManager = true, .width = 1512, .height = 982}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    QProcess* child = desktop.startProgram(QCoreApplication::applicationFilePath(),
                                           {QStringLiteral("--gtest_also_run_disabled_tests"),
                                            QStringLiteral("--gtest_filter=") + QString::fromUtf8(kChildTest)});
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->waitForFinished(300000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput());
    ASSERT_EQ(child->exitCode(), 0) << output.toStdString() << child->readAllStandardError().toStdString();
    // What the child measured, to judge the checks by.
    std::printf("%s", qPrintable(output));
    const auto screen = printedRect(output, "screen");
    const auto before = printedRect(output, "before");
    const auto after = printedRect(output, "after");
    ASSERT_TRUE(screen && before && after) << output.toStdString();
    EXPECT_GT(after->height(), before->height()) << "the window did not grow; " << output.toStdString();
    EXPECT_TRUE(screen->contains(*after)) << "the grown window runs past the screen; " << output.toStdString();

    const auto place = [&](const char* when) {
        const auto match =
            QRegularExpression(QStringLiteral("place %1 (\\d+) of (\\d+)").arg(QString::fromUtf8(when))).match(output);
        return match.hasMatch() && match.captured(2).toInt() > 0
                   ? match.captured(1).toDouble() / match.captured(2).toDouble()
                   : -1.0;
    };
    ASSERT_GT(place("before"), 0.3) << output.toStdString();
    EXPECT_NEAR(place("after"), place("before"), 0.1) << "the page went elsewhere; " << output.toStdString();
}
