// The built application on a real X desktop: an agent's permission request opens the panel
// with its approval card, and a real pointer click on the card's buttons answers the agent.
#include "support/AppDesktopTest.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

#include <optional>
#include <utility>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kClient = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle");

class PanelClickDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        // A user who has been through the setup guide, whose window would otherwise come first.
        startDesktop({"xdotool", "convert", "xterm"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel writes where its decision buttons lie inside its window to standard error.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    // Where the panel last said the button `title` is, inside its window.
    std::optional<QRect> button(const QString& title)
    {
        m_log += appErrors();
        return loggedButton(m_log, title);
    }

    // Waits for the card's button, takes a screenshot of the card, then clicks the button's
    // middle with the real pointer, once the card has stood still long enough to take a click.
    bool click(const QString& panel, const QString& title, const QString& shot)
    {
        std::optional<QRect> at;
        QRect frame;
        // The window and the button have settled when two readings a moment apart agree. The
        // log also has places the button passes through while a page slides in, even outside
        // the window, and a click there would land beside the panel.
        const bool ready = XDesktop::waitFor(
            [&] {
                const std::optional<QRect> before = button(title);
                const QRect first = geometry(panel);
                QThread::msleep(150);
                frame = geometry(panel);
                at = button(title);
                return at && at == before && frame == first && QRect(QPoint(0, 0), frame.size()).contains(*at)
                       && cardSettledSinceButtonMoved(m_log, title) == frame;
            },
            30000);
        if (!ready) {
            m_log += QStringLiteral("\n(the panel window stood at %1,%2 %3x%4)\n")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height());
            return false;
        }
        screenshot(shot);
        const QPoint target = frame.topLeft() + at->center();
        xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        return true;
    }

    // The panel window's frame once two readings a moment apart agree, with `title` laid out.
    std::optional<std::pair<QRect, QRect>> settled(const QString& panel, const QString& title)
    {
        std::optional<QRect> at;
        QRect frame;
        const bool ready = XDesktop::waitFor(
            [&] {
                const std::optional<QRect> before = button(title);
                const QRect first = geometry(panel);
                QThread::msleep(150);
                frame = geometry(panel);
                at = button(title);
                return at && at == before && at->left() >= 0 && at->top() >= 0 && frame == first && frame.height() > 60;
            },
            30000);
        if (!ready)
            return std::nullopt;
        return std::pair{frame, *at};
    }

    QProcess* m_app = nullptr;
    QString m_log;
};

TEST_F(PanelClickDesktopTest, ClicksOnTheCardsButtonsAnswerTheAgent)
{
    // A grey desktop, so that the black panel shows in the screenshots.
    QImage backdrop(1280, 800, QImage::Format_RGB32);
    backdrop.fill(QColor(0x6b, 0x7b, 0x8c));
    ASSERT_TRUE(backdrop.save(path("backdrop.png")));
    m_desktop.run(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), path("backdrop.png")});
    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));

    QProcess* first = askToRun("7777aaaa-click", "touch marker");
    ASSERT_TRUE(first);
    ASSERT_TRUE(click(panel, QStringLiteral("Allow Once"), QStringLiteral("panel-card-allow.png")))
        << m_log.toStdString();
    ASSERT_TRUE(first->waitForFinished(20000));
    const QString allowed = QString::fromUtf8(first->readAllStandardOutput());
    EXPECT_TRUE(allowed.contains(QLatin1String("\"behavior\":\"allow\""))) << allowed.toStdString();

    appErrors();
    m_log.clear();
    QProcess* second = askToRun("8888bbbb-click", "touch marker");
    ASSERT_TRUE(second);
    ASSERT_TRUE(click(panel, QStringLiteral("Deny"), QStringLiteral("panel-card-deny.png"))) << m_log.toStdString();
    ASSERT_TRUE(second->waitForFinished(20000));
    const QString denied = QString::fromUtf8(second->readAllStandardOutput());
    EXPECT_TRUE(denied.contains(QLatin1String("\"behavior\":\"deny\""))) << denied.toStdString();
    // Two requests shown, clicked and answered without holding the GUI thread.
    expectNoStallOver();
}

TEST_F(PanelClickDesktopTest, DecidingACardByClickLeavesTheKeyboardWithTheTerminal)
{
    QProcess* term = m_desktop.startProgram(
        QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x20+100+400")}, m_env);
    ASSERT_TRUE(term);
    QString xterm = waitForWindow(QStringLiteral("--class"), QStringLiteral("xterm"), 30000);
    ASSERT_FALSE(xterm.isEmpty());
    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), xterm});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == xterm; }, 10000));

    // With the terminal in front the card waits in the compact panel; the pointer opens it.
    QProcess* hook = askToRun("9999cccc-focus", "touch marker");
    ASSERT_TRUE(hook);
    const QRect compact = geometry(panel);
    xdotool({QStringLiteral("mousemove"), QString::number(compact.center().x()), QString::number(compact.top() + 5)});
    ASSERT_TRUE(click(panel, QStringLiteral("Allow Once"), QStringLiteral("panel-card-focus.png")))
        << m_log.toStdString();
    ASSERT_TRUE(hook->waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(hook->readAllStandardOutput()).contains(QLatin1String("\"behavior\":\"allow\"")));
    // The click lent the panel the keyboard; with the card decided the panel folds and the
    // terminal has it again, without the user clicking into it.
    EXPECT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == xterm; }, 10000))
        << "the keyboard stayed with " << xdotool({QStringLiteral("getactivewindow")}).toStdString();
}

TEST_F(PanelClickDesktopTest, OnAScaledDesktopAClickOnThePanelsOwnButtonIsNoOutsideClick)
{
    for (const char* scale : {"2", "1.5"}) {
        SCOPED_TRACE(scale);
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
        m_log.clear();
        m_app = startApp(kApp, {}, env);
        ASSERT_TRUE(m_app);
        const QString panel = panelWindow();
        ASSERT_FALSE(panel.isEmpty()) << appErrors().toStdString();
        ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));

        // Open with nothing pending: an outside click folds it, a click on its own buttons must not.
        QProcess open;
        open.setProcessEnvironment(env);
        open.start(kClient, {QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("120")});
        ASSERT_TRUE(open.waitForFinished(20000));
        const auto laidOut = settled(panel, QStringLiteral("Session history"));
        ASSERT_TRUE(laidOut) << m_log.toStdString();
        const auto [frame, at] = *laidOut;
        // The log gives Qt's device-independent pixels; X places windows in device pixels.
        const double ratio = QString::fromLatin1(scale).toDouble();
        const QPoint target = frame.topLeft() + (QPointF(at.center()) * ratio).toPoint();
        screenshot(QStringLiteral("panel-scaled-%1.png").arg(QString::fromLatin1(scale)));
        xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        // The history page opens; the panel never folds to its bar.
        EXPECT_FALSE(XDesktop::waitFor([&] { return geometry(panel).height() < frame.height() / 2; }, 3000))
            << "collapsed to " << geometry(panel).height() << " from " << frame.height();

        m_app->terminate();
        ASSERT_TRUE(m_app->waitForFinished(20000));
    }
}

} // namespace
