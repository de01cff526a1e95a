// The built application on a real X desktop: an agent's permission request opens the panel
// with its approval card, and a real pointer click on the card's buttons answers the agent.
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>

using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");

class PanelClickDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        // A user who has been through the setup guide, whose window would otherwise come first.
        startDesktop({"xdotool", "import"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel writes where its decision buttons lie inside its window to standard error.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    // Where the panel last said the button `title` is, inside its window.
    std::optional<QRect> button(const QString& title)
    {
        // Without an event loop, the pipe is read only while waiting on it.
        m_app->waitForReadyRead(50);
        m_log += QString::fromUtf8(m_app->readAllStandardError());
        const QRegularExpression line(
            QStringLiteral("button \"%1\" at (\\d+),(\\d+) size (\\d+)x(\\d+)").arg(QRegularExpression::escape(title)));
        std::optional<QRect> found;
        for (auto it = line.globalMatch(m_log); it.hasNext();) {
            const auto match = it.next();
            found = QRect(match.captured(1).toInt(),
                          match.captured(2).toInt(),
                          match.captured(3).toInt(),
                          match.captured(4).toInt());
        }
        return found;
    }

    QProcess* ask(const std::string& session, const std::string& command)
    {
        QProcess* hook = m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
        if (!hook)
            return nullptr;
        const corvelle::Json event = {{"session_id", session},
                                      {"hook_event_name", "PermissionRequest"},
                                      {"cwd", path("home").toStdString()},
                                      {"tool_name", "Bash"},
                                      {"tool_input", {{"command", command}}}};
        hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
        hook->waitForBytesWritten(10000);
        hook->closeWriteChannel();
        return hook;
    }

    // Waits for the card's button, takes a screenshot of the card, then clicks the button's
    // middle with the real pointer.
    bool click(const QString& panel, const QString& title, const QString& shot)
    {
        std::optional<QRect> at;
        QRect frame;
        // The window has settled when two readings a moment apart agree.
        const bool ready = XDesktop::waitFor(
            [&] {
                at = button(title);
                const QRect first = geometry(panel);
                QThread::msleep(150);
                frame = geometry(panel);
                return at && frame == first && frame.height() >= at->bottom();
            },
            30000);
        if (!ready)
            return false;
        screenshot(shot);
        const QPoint target = frame.topLeft() + at->center();
        xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        return true;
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
    m_desktop.run(
        QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), path("backdrop.png")}, 20000);
    m_app = m_desktop.startProgram(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    QString panel;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            panel = xdotool({QStringLiteral("search"),
                             QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"),
                             QStringLiteral("^Corvelle$")})
                        .section(QLatin1Char('\n'), 0, 0);
            return !panel.isEmpty();
        },
        30000))
        << m_app->readAllStandardError().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));

    QProcess* first = ask("7777aaaa-click", "touch marker");
    ASSERT_TRUE(first);
    ASSERT_TRUE(click(panel, QStringLiteral("Allow Once"), QStringLiteral("panel-card-allow.png")))
        << m_log.toStdString();
    ASSERT_TRUE(first->waitForFinished(20000));
    const QString allowed = QString::fromUtf8(first->readAllStandardOutput());
    EXPECT_TRUE(allowed.contains(QLatin1String("\"behavior\":\"allow\""))) << allowed.toStdString();

    m_app->waitForReadyRead(50);
    m_app->readAllStandardError();
    m_log.clear();
    QProcess* second = ask("8888bbbb-click", "touch marker");
    ASSERT_TRUE(second);
    ASSERT_TRUE(click(panel, QStringLiteral("Deny"), QStringLiteral("panel-card-deny.png"))) << m_log.toStdString();
    ASSERT_TRUE(second->waitForFinished(20000));
    const QString denied = QString::fromUtf8(second->readAllStandardOutput());
    EXPECT_TRUE(denied.contains(QLatin1String("\"behavior\":\"deny\""))) << denied.toStdString();
}

} // namespace
