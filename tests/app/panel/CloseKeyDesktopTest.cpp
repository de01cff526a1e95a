// The built application on a small screen with openbox and large text: Alt+F4, the window
// manager's close, ends the settings window each time and never the panel, so the panel's gear
// opens the settings again however often the user closed it, and whichever window had the keyboard.
// The settings window the gear opens stands below the panel's bar, its title bar on the screen,
// and with requests waiting the panel folds away from it instead of covering it.
#include "app/panel/NotchWindowPresenter.h"
#include "support/AppDesktopTest.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <optional>

using corvelle::testing::describe;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kSettingsTitle = QStringLiteral("^Corvelle Settings$");

class CloseKeyDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xwininfo", "xprop"}, "{\"welcomeSeen\": true, \"contentScale\": 1.6}\n", 800, 450);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel writes where its header's buttons lie inside its window to standard error.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    /// Clicks the panel's gear once the panel and the gear have stood still a moment.
    bool clickGear(const QString& panel)
    {
        std::optional<QRect> at;
        QRect frame;
        const bool ready = XDesktop::waitFor(
            [&] {
                m_log += appErrors();
                const std::optional<QRect> before = loggedButton(m_log, QStringLiteral("Settings"));
                const QRect first = geometry(panel);
                QThread::msleep(150);
                m_log += appErrors();
                frame = geometry(panel);
                at = loggedButton(m_log, QStringLiteral("Settings"));
                return at && at == before && frame == first && QRect(QPoint(0, 0), frame.size()).contains(*at);
            },
            30000);
        if (!ready)
            return false;
        const QPoint target = frame.topLeft() + at->center();
        xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        return true;
    }

    /// Gives `window` the keyboard and presses Alt+F4, which openbox turns into a close of the
    /// window that has the keyboard. The panel takes the keyboard only from a click (here on the
    /// empty middle of its header), the settings window from the window manager.
    bool closeWithAltF4(const QString& window, bool panel)
    {
        if (panel) {
            const QRect frame = geometry(window);
            xdotool({QStringLiteral("mousemove"),
                     QString::number(frame.center().x()),
                     QString::number(frame.top() + 8),
                     QStringLiteral("click"),
                     QStringLiteral("1")});
        } else {
            xdotool({QStringLiteral("windowactivate"), window});
        }
        if (!XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == window; }, 10000))
            return false;
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        return true;
    }

    bool settingsShown(int timeoutMs)
    {
        return !waitForWindow(QStringLiteral("--name"), kSettingsTitle, timeoutMs).isEmpty();
    }
    bool settingsGone(int timeoutMs)
    {
        return XDesktop::waitFor([&] { return firstWindow(QStringLiteral("--name"), kSettingsTitle).isEmpty(); },
                                 timeoutMs);
    }

    /// The window manager's frame around `window`, title bar included: the window's own
    /// rectangle (xwininfo) grown by the frame's extents the window manager announces (xprop).
    QRect frameOf(const QString& window) const
    {
        const QString info = m_desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const auto number = [&](const QString& label) {
            const auto match = QRegularExpression(label + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return match.hasMatch() ? std::optional<int>(match.captured(1).toInt()) : std::nullopt;
        };
        const auto x = number(QStringLiteral("Absolute upper-left X"));
        const auto y = number(QStringLiteral("Absolute upper-left Y"));
        const auto width = number(QStringLiteral("Width"));
        const auto height = number(QStringLiteral("Height"));
        const QString extents = m_desktop.run(QStringLiteral("xprop"),
                                              {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
        const auto sides =
            QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(extents);
        if (!x || !y || !width || !height || !sides.hasMatch())
            return {};
        return QRect(*x, *y, *width, *height)
            .adjusted(-sides.captured(1).toInt(),
                      -sides.captured(3).toInt(),
                      sides.captured(2).toInt(),
                      sides.captured(4).toInt());
    }

    QString m_log;
};

TEST_F(CloseKeyDesktopTest, TheGearOpensSettingsAgainAfterEachAltF4)
{
    QProcess* app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    // A waiting request keeps the panel open with its header, the gear in it.
    QProcess* hook = askToRun("4444dddd-close", "make check");
    ASSERT_TRUE(hook);

    struct Step
    {
        const char* what;
        // Which window has the keyboard when Alt+F4 is pressed.
        bool onPanel;
    };
    for (const Step& step : {Step{"Alt+F4 on the settings window", false},
                             Step{"Alt+F4 on the panel, then on the settings window", true},
                             Step{"Alt+F4 on the settings window again", false}}) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(clickGear(panel)) << "no gear on the panel; it stands at " << describe(geometry(panel)) << "\n"
                                      << m_log.toStdString();
        ASSERT_TRUE(settingsShown(30000)) << "the gear did not open the settings window";
        const QString settings = firstWindow(QStringLiteral("--name"), kSettingsTitle);
        screenshot(QStringLiteral("settings-open.png"));
        if (step.onPanel) {
            ASSERT_TRUE(closeWithAltF4(panel, true)) << "the panel did not take the keyboard";
        }
        ASSERT_TRUE(closeWithAltF4(settings, false)) << "the settings window did not take the keyboard";
        ASSERT_TRUE(settingsGone(20000)) << "Alt+F4 did not close the settings window";
        // Closes reach the application in the order they were made: by the time the settings
        // window is gone, a close of the panel before it has been handled.
        screenshot(QStringLiteral("settings-closed.png"));
        ASSERT_EQ(firstWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle$")).toStdString(),
                  panel.toStdString())
            << "the panel is gone from the screen";
    }
    // The request still waits on the panel, and is answered when the application quits.
    EXPECT_EQ(hook->state(), QProcess::Running);
    app->terminate();
    EXPECT_TRUE(app->waitForFinished(30000));
    EXPECT_TRUE(hook->waitForFinished(20000));
}

TEST_F(CloseKeyDesktopTest, TheSettingsWindowOpensBelowThePanelsBar)
{
    QProcess* app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    QProcess* hook = askToRun("5555eeee-place", "make check");
    ASSERT_TRUE(hook);
    ASSERT_TRUE(clickGear(panel)) << "no gear on the panel; it stands at " << describe(geometry(panel)) << "\n"
                                  << m_log.toStdString();
    ASSERT_TRUE(settingsShown(30000)) << "the gear did not open the settings window";
    const QString settings = firstWindow(QStringLiteral("--name"), kSettingsTitle);
    // The window manager frames and places the window after it is mapped: read the frame once it
    // has stood still.
    QRect frame;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            const QRect first = frameOf(settings);
            QThread::msleep(150);
            frame = frameOf(settings);
            return !frame.isEmpty() && frame == first;
        },
        30000));
    screenshot(QStringLiteral("settings-placed.png"));
    // The panel's bar is the top of its window, whatever hangs below it.
    const int barBottom = geometry(panel).top() + corvelle::NotchWindowPresenter::kBarHeight - 1;
    EXPECT_GT(frame.top(), barBottom) << "the panel's bar covers the settings window's title bar; frame "
                                      << describe(frame);
    const QRect screen(0, 0, 800, 450);
    EXPECT_TRUE(screen.contains(frame)) << "the settings window runs past the screen's edges: " << describe(frame);
    app->terminate();
    EXPECT_TRUE(app->waitForFinished(30000));
    EXPECT_TRUE(hook->waitForFinished(20000));
}

// On a laptop-sized screen at the usual text size, with a request waiting (which holds the panel
// open, above every window): the gear opens the settings window and the panel folds away from it
// and stays folded while the user works there; the pointer on the panel opens it again over the
// window, and a click back into the window folds it once more.
class SettingsOverPanelDesktopTest : public CloseKeyDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xwininfo", "xprop"}, "{\"welcomeSeen\": true}\n", 1024, 600);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    /// True when for `ms` the panel's window never overlapped `frame` (read every 100 ms).
    bool panelClearOf(const QString& panel, const QRect& frame, int ms, QRect* seen)
    {
        for (QDeadlineTimer until(ms); !until.hasExpired(); QThread::msleep(100)) {
            *seen = geometry(panel);
            if (seen->intersects(frame))
                return false;
        }
        return true;
    }
};

TEST_F(SettingsOverPanelDesktopTest, TheGearsSettingsWindowIsNotCoveredByThePanelWhateverWaits)
{
    QProcess* app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    QProcess* hook = askToRun("6666ffff-cover", "make check");
    ASSERT_TRUE(hook);
    const int bar = corvelle::NotchWindowPresenter::kBarHeight;
    ASSERT_TRUE(XDesktop::waitFor([&] { return settledGeometry(panel).height() > 3 * bar; }, 60000))
        << "the waiting request did not open the panel; it stands at " << describe(geometry(panel));

    ASSERT_TRUE(clickGear(panel)) << "no gear on the panel; it stands at " << describe(geometry(panel)) << "\n"
                                  << m_log.toStdString();
    ASSERT_TRUE(settingsShown(30000)) << "the gear did not open the settings window";
    const QString settings = firstWindow(QStringLiteral("--name"), kSettingsTitle);
    QRect frame;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            const QRect first = frameOf(settings);
            QThread::msleep(150);
            frame = frameOf(settings);
            return !frame.isEmpty() && frame == first;
        },
        30000));
    // Off the panel, as the user's pointer goes to the window it opened.
    xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(frame.bottom() - 40)});
    QRect seen;
    // The panel looks again at what waits every second: three seconds clear of the window is not
    // a moment between two of its openings.
    ASSERT_TRUE(XDesktop::waitFor([&] { return !settledGeometry(panel).intersects(frame); }, 30000))
        << "the panel covers the settings window: panel " << describe(geometry(panel)) << ", window "
        << describe(frame);
    EXPECT_TRUE(panelClearOf(panel, frame, 3000, &seen)) << "the panel opened over the settings window again: panel "
                                                         << describe(seen) << ", window " << describe(frame);
    screenshot(QStringLiteral("settings-over-panel.png"));
    EXPECT_EQ(hook->state(), QProcess::Running) << "the request was answered";

    // The pointer on the panel's bar opens it over the window; a click into the window folds it.
    const QRect folded = geometry(panel);
    xdotool(
        {QStringLiteral("mousemove"), QString::number(folded.center().x()), QString::number(folded.top() + bar / 2)});
    EXPECT_TRUE(XDesktop::waitFor([&] { return settledGeometry(panel).intersects(frame); }, 30000))
        << "the pointer on the panel did not open it; it stands at " << describe(geometry(panel));
    // On the sidebar's foot, where a click changes no setting.
    xdotool({QStringLiteral("mousemove"),
             QString::number(frame.left() + 60),
             QString::number(frame.bottom() - 20),
             QStringLiteral("click"),
             QStringLiteral("1")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return !settledGeometry(panel).intersects(frame); }, 30000))
        << "a click into the settings window left the panel over it: panel " << describe(geometry(panel));
    EXPECT_TRUE(panelClearOf(panel, frame, 3000, &seen)) << "panel " << describe(seen);

    app->terminate();
    EXPECT_TRUE(app->waitForFinished(30000));
    EXPECT_TRUE(hook->waitForFinished(20000));
}

} // namespace
