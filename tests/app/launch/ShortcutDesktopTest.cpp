// The built application on a real X desktop with a terminal in front: the decision keys typed
// into the terminal act only while the expanded panel shows the request's card, a bound chord is
// taken (the terminal's program never reads it), and every other key, Escape too, is the
// terminal's alone.
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
const QString kClient = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle");

class ShortcutDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        // Past the setup guide.
        startDesktop({"xdotool", "xterm"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The card's buttons are logged once it is laid out: the sign that it is shown.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    int height(const QString& window) const
    {
        return geometry(window).height();
    }
    // The application's answer to the command-line client's "list": the waiting requests.
    QString list() const
    {
        QProcess client;
        client.setProcessEnvironment(m_env);
        client.start(kClient, {QStringLiteral("list")});
        if (!client.waitForFinished(10000))
            return {};
        return QString::fromUtf8(client.readAllStandardOutput());
    }
    // What the terminal's program has read so far.
    QByteArray typed() const
    {
        QFile file(path("typed"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The application's standard error so far.
    QString log()
    {
        m_log += appErrors();
        return m_log;
    }
    QProcess* ask(const std::string& session)
    {
        return askToRun(session, "rm -rf build");
    }

    QProcess* m_app = nullptr;
    QString m_log;
};

TEST_F(ShortcutDesktopTest, DecisionKeysInTheTerminalActOnlyOnTheShownCard)
{
    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    const QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << log().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, kStartMs));
    const QRect frame = geometry(panel);

    // A terminal whose program records every byte it reads, raw.
    QProcess* term = m_desktop.startProgram(QStandardPaths::findExecutable(QStringLiteral("xterm")),
                                            {QStringLiteral("-geometry"),
                                             QStringLiteral("80x20+100+300"),
                                             QStringLiteral("-e"),
                                             QStringLiteral("/bin/sh"),
                                             QStringLiteral("-c"),
                                             QStringLiteral("stty raw -echo; exec cat > \"$1\""),
                                             QStringLiteral("sh"),
                                             path("typed")},
                                            m_env);
    ASSERT_TRUE(term);
    const QString xterm = waitForWindow(QStringLiteral("--class"), QStringLiteral("xterm"), kStartMs);
    ASSERT_FALSE(xterm.isEmpty());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), xterm});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == xterm; }, 10000));
    ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("typed")); }, 10000));
    const auto expanded = [&] { return height(panel) > 100; };

    // 1. A request arrives while the terminal is in front: the panel stays compact, and ^A typed
    //    into the terminal decides nothing (the shell gets its ^A).
    QProcess* hook = ask("1111aaaa-keys");
    ASSERT_TRUE(hook);
    ASSERT_TRUE(XDesktop::waitFor([&] { return list().contains(QLatin1String("1111aaaa-keys")); }, 30000))
        << log().toStdString();
    ASSERT_FALSE(expanded());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("\x01"); }, 10000))
        << "the terminal read " << typed().toHex().toStdString();
    // The key was seen by now (it reached the terminal); give the application a moment to act
    // on it wrongly before concluding that it did not.
    EXPECT_FALSE(hook->waitForFinished(1500)) << hook->readAllStandardOutput().toStdString();

    // 2. The pointer opens the panel on the request's card, the keyboard stays with the
    //    terminal: ^A and ^B (readline's, screen's and tmux's keys) still decide nothing; the
    //    default chord Shift+Super+A approves. It is taken: the terminal reads nothing of it.
    xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(frame.top() + 5)});
    ASSERT_TRUE(XDesktop::waitFor([&] { return log().contains(QLatin1String("button \"Allow Once\"")); }, 30000))
        << log().toStdString();
    ASSERT_TRUE(XDesktop::waitFor(expanded, 10000));
    ASSERT_EQ(xdotool({QStringLiteral("getactivewindow")}), xterm) << "the panel took the keyboard";
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+b")});
    ASSERT_TRUE(XDesktop::waitFor([&] { return typed() == QByteArray("\x01\x01\x02"); }, 10000))
        << "the terminal read " << typed().toHex().toStdString();
    EXPECT_FALSE(hook->waitForFinished(1500)) << hook->readAllStandardOutput().toStdString();
    const qsizetype before = typed().size();
    // A key decides only on a card that has stood still for a moment.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return cardSettledSinceButtonMoved(log(), QStringLiteral("Allow Once")) == geometry(panel); }, 30000))
        << log().toStdString();
    xdotool({QStringLiteral("key"), QStringLiteral("super+shift+a")});
    ASSERT_TRUE(hook->waitForFinished(20000)) << log().toStdString();
    const QString allowed = QString::fromUtf8(hook->readAllStandardOutput());
    EXPECT_TRUE(allowed.contains(QLatin1String("\"behavior\":\"allow\""))) << allowed.toStdString();
    // A key typed after it is the next thing the terminal reads.
    xdotool({QStringLiteral("key"), QStringLiteral("x")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed().size() > before; }, 10000));
    EXPECT_EQ(typed().mid(before), QByteArray("x")) << "the terminal read " << typed().toHex().toStdString();

    // 3. The next request, opened by the pointer; Escape in the terminal is the shell's alone: the
    //    panel stays open and nothing is decided.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("700")});
    QProcess* next = ask("2222bbbb-keys");
    ASSERT_TRUE(next);
    ASSERT_TRUE(XDesktop::waitFor([&] { return list().contains(QLatin1String("2222bbbb-keys")); }, 30000));
    ASSERT_TRUE(XDesktop::waitFor([&] { return !expanded(); }, 10000));
    xdotool({QStringLiteral("mousemove"), QString::number(frame.center().x()), QString::number(frame.top() + 5)});
    ASSERT_TRUE(XDesktop::waitFor(expanded, 10000)) << height(panel);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    EXPECT_TRUE(XDesktop::waitFor([&] { return typed().endsWith(QByteArray("\x1b")); }, 10000))
        << "the terminal read " << typed().toHex().toStdString();
    EXPECT_TRUE(expanded()) << height(panel);
    EXPECT_TRUE(list().contains(QLatin1String("2222bbbb-keys"))) << "Escape decided the request";
}

} // namespace
