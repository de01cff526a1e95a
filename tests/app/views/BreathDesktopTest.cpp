// The idle ghost's breath on a real X server: the small window that shows its two pictures puts
// on the screen exactly what the panel itself paints at each, in place of the ghost, at a whole
// scale; it goes when the panel hides, when the panel changes size and when the style changes,
// and a fractional scale keeps to repainting.
#include "app/kit/FlipWindow.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/panel/NotchWindow.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/views/CompactLeading.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvelle
{
namespace
{

using testing::TempHome;
using testing::XDesktop;

const char* const kChild = "CORVELLE_BREATH_CHILD";

// Sprite time at the start of an idle breath: its first picture shows for the next 0.9 s.
const double kBreath = 0.9 * 900'000'000 + 0.001 - SpriteClock::fromUnix(0);

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The screen's pixels where `view` lies, read back from the X server.
QImage onScreen(const QWidget& view)
{
    const QRect area(view.mapToGlobal(QPoint(0, 0)), view.size());
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int differentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height() + b.width() * b.height();
    int different = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            different += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return different;
}

// Lets the X server draw what was sent to it.
void settle()
{
    testing::spinUntil([] { return false; }, std::chrono::milliseconds(300));
}

// Runs on the X server at the scale in QT_SCALE_FACTOR: a panel window with the left compact view
// over an idle store, the clock stepped through the breath by hand.
TEST(BreathDesktop, DISABLED_PanelAsChild)
{
    if (!std::getenv(kChild))
        GTEST_SKIP();
    const bool whole = qgetenv("QT_SCALE_FACTOR") != "1.5";
    TempHome home;
    std::filesystem::create_directories(CVPaths::data());
    // The desktop's animations are on.
    ReduceMotion::setDesktopProbe([] { return std::optional<bool>(true); }, true);
    CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("classic"));
    ManualScheduler clock;
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    EventStore store(clock, options);
    for (int i = 0; i < 3; ++i) {
        auto done = CVInbound::make(CVMessageType::notify, "claude", "Stop");
        done.sessionId = "done-" + std::to_string(i);
        store.updateSession(done);
    }
    PanelState panelState;
    NotchWindow window;
    auto* leading = new CompactLeading(store, panelState, {}, &window);
    window.setGeometry(200, 0, 160, 32);
    leading->setGeometry(0, 0, leading->sizeHint().width(), 32);
    double t = kBreath;
    leading->setClock([&t] { return t; });
    window.show();
    ASSERT_TRUE(testing::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); },
                                   std::chrono::seconds(20)));
    settle();
    const auto breathShown = [&] { return leading->breathWindow() && leading->breathWindow()->isVisible(); };
    ASSERT_FALSE(breathShown()) << "up before the breath turned";
    // The panel's own picture of the breath's first half.
    const QImage painted0 = onScreen(*leading);
    ASSERT_FALSE(painted0.isNull());

    // The breath turns: repainted once, then the window holds both pictures.
    t = kBreath + 0.9;
    if (!whole) {
        ASSERT_TRUE(testing::spinUntil([&] { return onScreen(*leading) != painted0; }, std::chrono::seconds(10)));
        EXPECT_FALSE(breathShown()) << "a breath window at a fractional scale";
        say("done");
        return;
    }
    ASSERT_TRUE(testing::spinUntil([&] { return breathShown() && leading->breathWindow()->isExposed(); },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(leading->breathWindow()->frame(), 1);
    settle();
    const QImage flipped1 = onScreen(*leading);

    t = kBreath + 1.8;
    ASSERT_TRUE(testing::spinUntil([&] { return leading->breathWindow()->frame() == 0; }, std::chrono::seconds(10)));
    settle();
    const QImage flipped0 = onScreen(*leading);
    EXPECT_EQ(differentPixels(flipped0, painted0), 0) << "the window's first picture is not the panel's";

    // A change of the panel's size takes the window away; the panel paints the second half itself.
    t = kBreath + 2.7;
    ASSERT_TRUE(testing::spinUntil([&] { return leading->breathWindow()->frame() == 1; }, std::chrono::seconds(10)));
    window.resize(window.width() + 2, window.height());
    ASSERT_TRUE(testing::spinUntil([&] { return !breathShown(); }, std::chrono::seconds(10)));
    settle();
    const QImage painted1 = onScreen(*leading);
    EXPECT_GT(differentPixels(painted1, painted0), 0) << "the breath's halves look the same";
    EXPECT_EQ(differentPixels(flipped1, painted1), 0) << "the window's second picture is not the panel's";

    // It comes back at the next turn, goes with the panel and comes back with it.
    t = kBreath + 3.6;
    ASSERT_TRUE(testing::spinUntil(breathShown, std::chrono::seconds(10)));
    window.hide();
    EXPECT_FALSE(breathShown()) << "left up with the panel hidden";
    window.show();
    t = kBreath + 4.5;
    ASSERT_TRUE(testing::spinUntil([&] { return breathShown() && leading->breathWindow()->isExposed(); },
                                   std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(differentPixels(onScreen(*leading), painted1), 0) << "wrong picture after the panel came back";

    // Another style has no breath: the window goes and the mark shows.
    CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("focus"));
    ASSERT_TRUE(testing::spinUntil([&] { return !breathShown(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_GT(differentPixels(onScreen(*leading), painted1), 0) << "still the ghost under another style";
    ReduceMotion::setDesktopProbe({});
    say("done");
}

TEST(BreathDesktop, TheBreathWindowShowsThePanelsOwnPictures)
{
    if (std::getenv(kChild))
        GTEST_SKIP();
    for (const char* scale : {"1", "2", "1.5"}) {
        SCOPED_TRACE(scale);
        XDesktop desktop;
        if (!desktop.start({}))
            CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
        QProcessEnvironment environment = desktop.environment();
        environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=BreathDesktop.DISABLED_PanelAsChild")});
        ASSERT_TRUE(child.waitForStarted(10000));
        ASSERT_TRUE(child.waitForFinished(180000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("done\n"))) << output.toStdString();
    }
}

} // namespace
} // namespace corvelle
