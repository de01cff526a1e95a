// The built application on a desktop with openbox: Alt+F4, the window manager's close, folds the
// expanded panel as Escape does, with the pointer resting on the panel as after the click that
// gave it the keyboard, and the panel stays on the screen.
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QThread>

using corvelle::testing::describe;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");

class PanelCloseDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xwininfo"}, "{\"welcomeSeen\": true}\n", 1512, 982);
    }
};

TEST_F(PanelCloseDesktopTest, AltF4FoldsTheExpandedPanelWithThePointerOnIt)
{
    QProcess* app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    const QRect compact = settledGeometry(panel);
    ASSERT_FALSE(compact.isEmpty());

    // The pointer on the bar opens the panel; a click on the bar gives it the keyboard.
    const QPoint onBar(compact.center().x(), compact.top() + 8);
    xdotool({QStringLiteral("mousemove"), QString::number(onBar.x()), QString::number(onBar.y())});
    // Open once it stands still taller than the bar: on a busy machine the window can stand
    // still for a moment on its way, at the bar's size or between.
    QRect expanded;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            expanded = settledGeometry(panel);
            return expanded.height() > compact.height();
        },
        30000))
        << "hovering did not open the panel; it stands at " << describe(geometry(panel));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == panel; }, 20000))
        << "the panel did not take the keyboard";
    screenshot(QStringLiteral("panel-expanded.png"));

    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return geometry(panel).height() < expanded.height(); }, 20000))
        << "Alt+F4 left the panel open at " << describe(geometry(panel)) << " with the pointer on it";
    // Folded it stays folded while the pointer rests where it was, and it is still on the screen.
    QThread::msleep(1500);
    EXPECT_LT(geometry(panel).height(), expanded.height()) << describe(geometry(panel));
    screenshot(QStringLiteral("panel-folded.png"));
    EXPECT_EQ(firstWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle$")).toStdString(), panel.toStdString())
        << "the panel is gone from the screen";

    app->terminate();
    EXPECT_TRUE(app->waitForFinished(30000));
}

} // namespace
