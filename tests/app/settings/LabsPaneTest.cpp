// The Labs pane over a real dashboard server on the loopback address: the switch and the port
// field store "dashboardPort" and the server follows; "Open" hands the browser a private file
// that forwards to the page with the key.
#include "app/settings/LabsPane.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/DashboardServer.h"
#include "app/services/QtScheduler.h"
#include "app/settings/CVToggle.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Returns -1 when the key is absent, so a missing value is never mistaken for a stored 0.
qint64 storedPort()
{
    return CVSettings::d().integer(CVSettings::dashboardPort.key).value_or(-1);
}

// A port nobody listens on at the moment.
quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port; the probe closes when it goes out of
    // scope, so the port is free on return but another process could take it before use.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress(QHostAddress::LocalHost), 0));
    return probe.serverPort();
}

bool accepts(quint16 port)
{
    QTcpSocket socket;
    // Spins until the socket either connects or drops back to unconnected, as it does when the
    // connection is refused; only the connected state counts as accepting.
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    spinUntil([&] {
        return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState;
    });
    return socket.state() == QAbstractSocket::ConnectedState;
}

// One GET over the loopback, answered by the server on this thread's event loop.
std::string get(quint16 port, const std::string& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    std::string answer;
    // The request is written only once the socket reports connected; "Connection: close" makes the
    // server hang up after its reply, so the unconnected state marks the end of the answer.
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
        socket.write(request.data(), qint64(request.size()));
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll().toStdString(); });
    // The server runs on this same thread, so it can only answer while spinUntil pumps the event
    // loop; the wait ends once the socket has closed with some bytes received, or after ten
    // seconds.
    spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState && !answer.empty(); },
              std::chrono::seconds(10));
    return answer;
}

// Applies the stored port the way the application does after the pane wrote it.
struct Fixture
{
    Fixture()
    {
        // Creates the application's folders before any pane or server needs them, and routes every
        // URL open to the recording opener so no real browser starts.
        EXPECT_TRUE(CVPaths::ensure().ok());
        UrlOpener::setShared(&opener);
    }
    ~Fixture()
    {
        UrlOpener::setShared(nullptr);
    }
    LabsPane::Options options()
    {
        LabsPane::Options made;
        made.dashboard = &server;
        // Reads the stored port, treating an absent key as 0; serving ports start the server there
        // and any other value stops it, and every call is counted.
        made.applyDashboardSetting = [this] {
            const qint64 port = CVSettings::d().integer(CVSettings::dashboardPort.key).value_or(0);
            if (LabsPane::isServingPort(port))
                server.start(std::uint16_t(port));
            else
                server.stop();
            ++applied;
        };
        return made;
    }

    // Declared first, so the temporary home exists before the server is built and is removed only
    // after it; the server takes the scheduler at construction, so the scheduler is declared above
    // it.
    TempHome home;
    QtScheduler clock;
    DashboardServer server{clock};
    RecordingUrlOpener opener;
    int applied = 0;
};

} // namespace

TEST(LabsPane, SwitchStartsAndStopsTheDashboardAndOpenHandsOverThePage)
{
    Fixture f;
    // A stored 0 means the dashboard is off: the switch starts off, the field shows the default
    // 4141, and Open is disabled.
    CVSettings::d().set(CVSettings::dashboardPort.key, 0);
    LabsPane pane(f.options());
    EXPECT_FALSE(pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn());
    EXPECT_EQ(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text(), "4141");
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());

    // A port typed while the dashboard is off stores 0 and starts nothing.
    const quint16 port = freePort();
    pane.findChild<QLineEdit*>(QStringLiteral("portField"))->setText(QString::number(port));
    // Emitting textEdited and returnPressed by hand plays the user typing a port and pressing
    // Return without real key events.
    emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))
        ->textEdited(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text());
    emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))->returnPressed();
    EXPECT_EQ(storedPort(), 0);
    EXPECT_EQ(f.server.port(), 0);

    // Switching on stores the port that is in the field, and the fixture's apply callback starts
    // the server there.
    pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();
    EXPECT_EQ(storedPort(), port);
    ASSERT_EQ(f.server.port(), port);
    EXPECT_TRUE(accepts(port));
    EXPECT_TRUE(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());

    // Open hands the opener a local file rather than the page URL; the file must be readable and
    // writable by its owner only (0600) because it carries the key.
    pane.findChild<QPushButton*>(QStringLiteral("openButton"))->click();
    ASSERT_EQ(f.opener.opened().size(), 1);
    const QUrl handed = f.opener.opened().front();
    ASSERT_TRUE(handed.isLocalFile());
    const std::string file = handed.toLocalFile().toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const auto html = readFile(file);
    ASSERT_TRUE(html.has_value());
    const std::string prefix = "url=http://127.0.0.1:" + std::to_string(port);
    const std::size_t at = html->find(prefix);
    ASSERT_NE(at, std::string::npos) << *html;
    const std::size_t targetStart = at + prefix.size();
    const std::string target = html->substr(targetStart, html->find('"', targetStart) - targetStart);
    EXPECT_EQ(target, "/?t=" + f.server.token());
    // The key in the target is accepted with a 200 and the page body, while a wrong key gets a
    // 403.
    const std::string answer = get(port, target);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find(DashboardServer::page()), std::string::npos);
    EXPECT_EQ(get(port, "/?t=wrong").rfind("HTTP/1.1 403", 0), 0u);

    // Switching off stores 0, stops the server, frees the port and disables Open.
    pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();
    EXPECT_EQ(storedPort(), 0);
    EXPECT_EQ(f.server.port(), 0);
    EXPECT_FALSE(accepts(port));
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());
}

// Each case starts from a stored port, types a value, and commits it either with Return or by
// clicking the switch; the stored port, the switch, dashboardOn() and the Open button are then
// checked.
TEST(LabsPane, SwitchShowsWhetherTheStoredPortServes)
{
    struct Case
    {
        const char* name;
        qint64 stored;
        const char* typed;
        bool toggleFirst;
        qint64 expectedStored;
        bool expectedOn;
    };
    const std::vector<Case> cases{
        {"a port above the range while on stores 0 and shows off", 4242, "70000", false, 0, false},
        {"port 0 while on", 4242, "0", false, 0, false},
        {"a negative port while on", 4242, "-5", false, 0, false},
        {"letters leave the last port", 4242, "abc", false, 4242, true},
        {"switching on with a port out of range", 0, "65536", true, 0, false},
        {"switching on with port 0 takes the default", 0, "0", true, 4141, true},
        {"the highest port", 4242, "65535", false, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        CVSettings::d().set(CVSettings::dashboardPort.key, c.stored);
        int applied = 0;
        LabsPane::Options options;
        // No dashboard is passed, so the callback only counts; exactly one apply must follow each
        // commit, even one that stores nothing new.
        options.applyDashboardSetting = [&] { ++applied; };
        LabsPane pane(options);
        pane.findChild<QLineEdit*>(QStringLiteral("portField"))->setText(QString::fromLatin1(c.typed));
        emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))
            ->textEdited(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text());
        if (c.toggleFirst)
            pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();
        else
            emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))->returnPressed();
        EXPECT_EQ(storedPort(), c.expectedStored);
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn(), c.expectedOn);
        EXPECT_EQ(pane.dashboardOn(), c.expectedOn);
        // The switch, dashboardOn() and Open always agree with one another in every case.
        EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled(), c.expectedOn);
    }
}

TEST(LabsPane, OpenDoesNothingWhileTheServerHasNoPort)
{
    Fixture f;
    // Stored on, but nothing applied it: the server is off, and the switch says what runs.
    CVSettings::d().set(CVSettings::dashboardPort.key, 4141);
    LabsPane pane(f.options());
    EXPECT_FALSE(pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn());
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("copyButton"))->isEnabled());
    // Both actions do nothing without a running server: no URL is opened, no redirect file is
    // written and no note is set.
    pane.openDashboard();
    pane.copyAddress();
    EXPECT_TRUE(f.opener.opened().isEmpty());
    EXPECT_TRUE(f.server.redirectFile().empty());
    EXPECT_EQ(pane.note(), "");

    // A pane built without options has no dashboard at all, and Open still does nothing.
    LabsPane alone;
    alone.openDashboard();
    EXPECT_TRUE(f.opener.opened().isEmpty());
}

TEST(LabsPane, APortInUseIsShownAndTheSwitchStaysTrueToTheServer)
{
    Fixture f;
    // Holds a loopback port so the dashboard server cannot bind to it.
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress(QHostAddress::LocalHost), 0));
    CVSettings::d().set(CVSettings::dashboardPort.key, 0);
    LabsPane pane(f.options());
    pane.findChild<QLineEdit*>(QStringLiteral("portField"))->setText(QString::number(other.serverPort()));
    emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))
        ->textEdited(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text());
    pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();

    EXPECT_EQ(f.server.port(), 0);
    // The failed start leaves the server without a port, the note names the port, and the switch
    // falls back to off.
    EXPECT_EQ(pane.note(), QStringLiteral("Port %1 is in use.").arg(other.serverPort()));
    EXPECT_FALSE(pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn());
    EXPECT_FALSE(pane.dashboardOn());
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());

    // A pane opened later says the same about the stored port the server could not take.
    LabsPane later(f.options());
    EXPECT_FALSE(later.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn());
    EXPECT_EQ(later.note(), pane.note());

    // A free port serves, and the note goes.
    const quint16 port = freePort();
    pane.findChild<QLineEdit*>(QStringLiteral("portField"))->setText(QString::number(port));
    emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))
        ->textEdited(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text());
    pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();
    // Starting on a free port clears the note and turns the switch back on.
    EXPECT_EQ(f.server.port(), port);
    EXPECT_TRUE(pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->isOn());
    EXPECT_EQ(pane.note(), "");
}

TEST(LabsPane, WithoutABrowserThePaneSaysSoAndCopiesTheAddressWithItsKey)
{
    class NoBrowser final : public UrlOpener
    {
    protected:
        // Refusing every URL makes Open fail the way it would with no browser available.
        bool openAllowed(const QUrl&) override
        {
            return false;
        }
    };
    Fixture f;
    NoBrowser none;
    UrlOpener::setShared(&none);
    CVSettings::d().set(CVSettings::dashboardPort.key, 0);
    LabsPane pane(f.options());
    pane.findChild<QLineEdit*>(QStringLiteral("portField"))->setText(QString::number(freePort()));
    emit pane.findChild<QLineEdit*>(QStringLiteral("portField"))
        ->textEdited(pane.findChild<QLineEdit*>(QStringLiteral("portField"))->text());
    pane.findChild<CVToggle*>(QStringLiteral("dashboardToggle"))->click();
    ASSERT_NE(f.server.port(), 0);

    pane.findChild<QPushButton*>(QStringLiteral("openButton"))->click();
    EXPECT_EQ(pane.note(), "No browser could be opened. Copy the address and paste it into one.");
    ASSERT_TRUE(pane.findChild<QPushButton*>(QStringLiteral("copyButton"))->isEnabled());
    pane.findChild<QPushButton*>(QStringLiteral("copyButton"))->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied.toStdString(), f.server.pageURL());
    EXPECT_TRUE(copied.endsWith(QString::fromStdString("?t=" + f.server.token())));
    EXPECT_EQ(
        get(f.server.port(), copied.mid(copied.indexOf(QLatin1Char('/'), 7)).toStdString()).rfind("HTTP/1.1 200", 0),
        0u);
    EXPECT_EQ(pane.note(), "Address copied, with this launch's key: paste it into a browser.");
    // none is declared after f and so is destroyed first; pointing the shared opener back at the
    // fixture's opener keeps it off a destroyed object.
    UrlOpener::setShared(&f.opener);
}

TEST(LabsPane, LockScreenSwitchIsNotAvailable)
{
    TempHome home;
    // The stored flag is on and the switch shows it, but it is disabled.
    CVSettings::d().set(CVSettings::lockScreenNotch.key, true);
    LabsPane pane;
    EXPECT_TRUE(pane.findChild<CVToggle*>(CVSettings::lockScreenNotch.key)->isOn());
    EXPECT_FALSE(pane.findChild<CVToggle*>(CVSettings::lockScreenNotch.key)->isEnabled());
    // Its title is dimmed with the switch, so the row does not read as live.
    SettingRow* row = nullptr;
    for (SettingRow* candidate : pane.findChildren<SettingRow*>())
        if (candidate->label()->text() == QLatin1String("Panel over lock screen"))
            row = candidate;
    ASSERT_TRUE(row);
    // The title's alpha must sit below 80% of the primary text alpha so the row reads as dimmed.
    EXPECT_LT(row->label()->palette().color(QPalette::WindowText).alphaF(), SettingsLook::primaryText().alphaF() * 0.8);
    pane.findChild<CVToggle*>(CVSettings::lockScreenNotch.key)->click();
    // Clicking the disabled switch leaves the stored flag true.
    EXPECT_TRUE(CVSettings::d().boolValue(CVSettings::lockScreenNotch.key));
}
