// The desktop's do-not-disturb holds cards back when the user asks for it: read from a
// notification server's "Inhibited" property on a private session bus, and from GNOME's
// "show-banners" setting under GSettings' in-memory backend with a schema of the test's own.
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/PrivacyGuard.h"
#include "core/base/Scheduler.h"
#include "platform/DesktopDoNotDisturb.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"
#include "support/Deadline.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <fstream>
#include <memory>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

using namespace corvelle;
using corvelle::testing::spinUntil;

// Long enough for a bus, a Python server and GLib's thread on a loaded machine.
constexpr std::chrono::seconds kWait(30);

namespace
{

const QString kFakeServer = QStringLiteral(CORVELLE_SOURCE_DIR "/tests/app/services/FakeNotificationServer.py");

class DoNotDisturbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"dbus-daemon", "glib-compile-schemas"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_FAIL() << "needs " << tool
                             << ", which is not installed (scripts/install-deps.sh --tests installs it)";
        Defaults::resetShared(
            std::make_unique<Defaults>(QString::fromStdString((m_folder / "Corvelle.json").string())));
        CVSettings::d().set(CVSettings::screenShareGuard.key, true);
        CVSettings::d().set(CVSettings::focusGuard.key, true);

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted(10000));
        ASSERT_TRUE(
            spinUntil([&] { return m_bus.canReadLine() || m_bus.waitForReadyRead(50); }, std::chrono::seconds(20)));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        ASSERT_FALSE(m_address.isEmpty());
    }

    void TearDown() override
    {
        m_guard.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("dnd-test"));
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        m_bus.kill();
        m_bus.waitForFinished(5000);
        Defaults::resetShared();
    }

    QDBusConnection bus() const
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("dnd-test"));
    }

    void startServer(bool inhibited)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_server.setProcessEnvironment(environment);
        // Debian's interpreter, which has the python3-dbus and python3-gi packages.
        m_server.start(QStringLiteral("/usr/bin/python3"), {kFakeServer, QLatin1String(inhibited ? "1" : "0")});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        ASSERT_TRUE(spinUntil(
            [&] {
                m_server.waitForReadyRead(20);
                m_serverOutput += m_server.readAllStandardOutput();
                return m_serverOutput.contains("ready");
            },
            std::chrono::seconds(30)))
            << m_server.readAllStandardError().toStdString();
    }

    void setInhibited(bool inhibited)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                           QStringLiteral("/org/freedesktop/Notifications"),
                                                           QStringLiteral("org.corvelle.Test"),
                                                           QStringLiteral("SetInhibited"));
        call << inhibited;
        const QDBusMessage reply = bus().call(call, QDBus::Block, 10000);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }

    // GNOME's schema, compiled into a folder of the test's own; the system's schemas are left out.
    void useGnomeSchema()
    {
        const auto folder = m_folder / "schemas";
        std::filesystem::create_directories(folder);
        {
            std::ofstream(folder / "org.gnome.desktop.notifications.gschema.xml")
                << "<schemalist><schema id=\"org.gnome.desktop.notifications\" "
                   "path=\"/org/gnome/desktop/notifications/\"><key name=\"show-banners\" type=\"b\">"
                   "<default>true</default></key></schema></schemalist>\n";
            QProcess compile;
            compile.start(QStringLiteral("glib-compile-schemas"), {QString::fromStdString(folder.string())});
            ASSERT_TRUE(compile.waitForFinished(30000));
            ASSERT_EQ(compile.exitCode(), 0) << compile.readAllStandardError().toStdString();
        }
        m_env.push_back(std::make_unique<corvelle::testing::ScopedEnv>("GSETTINGS_SCHEMA_DIR", folder.string()));
        m_env.push_back(
            std::make_unique<corvelle::testing::ScopedEnv>("XDG_DATA_DIRS", (m_folder / "no-data").string()));
        m_env.push_back(std::make_unique<corvelle::testing::ScopedEnv>("GSETTINGS_BACKEND", "memory"));
    }

    static void setShowBanners(bool show)
    {
        GSettings* settings = g_settings_new(DesktopDoNotDisturb::kGnomeSchema);
        g_settings_set_boolean(settings, DesktopDoNotDisturb::kGnomeKey, show);
        g_settings_sync();
        g_object_unref(settings);
    }

    // The guard over the desktop's do-not-disturb, with no screen shared.
    DesktopDoNotDisturb* startGuard(bool gnome)
    {
        auto probe = std::make_unique<DesktopDoNotDisturb>(DesktopDoNotDisturb::Options{bus(), gnome});
        DesktopDoNotDisturb* desktop = probe.get();
        m_guard = std::make_unique<PrivacyGuard>(m_clock, std::make_unique<FixedScreenShareProbe>(), std::move(probe));
        m_guard->onChange = [this](bool holding) { m_changes.push_back(holding); };
        m_guard->start();
        return desktop;
    }

    corvelle::testing::ScopedTempDir m_folder{"cv-dnd"};
    std::vector<std::unique_ptr<corvelle::testing::ScopedEnv>> m_env;
    ManualScheduler m_clock;
    QProcess m_bus;
    QString m_address;
    QProcess m_server;
    QByteArray m_serverOutput;
    std::unique_ptr<PrivacyGuard> m_guard;
    std::vector<bool> m_changes;
};

TEST_F(DoNotDisturbTest, TheHoldFollowsTheNotificationServersInhibitedProperty)
{
    startServer(true);
    ASSERT_FALSE(HasFatalFailure());
    DesktopDoNotDisturb* desktop = startGuard(false);
    // Inhibited when first asked: held at once.
    ASSERT_TRUE(spinUntil([&] { return m_guard->isSharing(); }, kWait)) << "never held";
    EXPECT_EQ(desktop->told(), true);
    for (const bool inhibited : {false, true, false}) {
        SCOPED_TRACE(inhibited);
        setInhibited(inhibited);
        EXPECT_TRUE(spinUntil([&] { return m_guard->isSharing() == inhibited; }, kWait));
    }
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false, true, false}));

    // With the user's switch off, do not disturb holds nothing.
    CVSettings::d().set(CVSettings::focusGuard.key, false);
    setInhibited(true);
    spinUntil([&] { return desktop->focusModeActive(); }, kWait);
    EXPECT_TRUE(desktop->focusModeActive());
    EXPECT_FALSE(m_guard->isSharing());
}

TEST_F(DoNotDisturbTest, TheHoldFollowsGnomesShowBannersSettingWhileGnomesShellRuns)
{
    useGnomeSchema();
    ASSERT_FALSE(HasFatalFailure());
    // The schema alone, as many desktops that are not GNOME have it installed: it tells nothing.
    DesktopDoNotDisturb* desktop = startGuard(true);
    ASSERT_TRUE(spinUntil([&] { return desktop->told().has_value(); }, kWait));
    EXPECT_EQ(desktop->told(), false);
    setShowBanners(false);
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinUntil([&] { return m_guard->isSharing(); }, std::chrono::milliseconds(300)))
        << "GNOME's setting silences nothing without GNOME's shell";
    setShowBanners(true);

    // GNOME's shell takes its name on the bus: its setting counts from then on.
    QDBusConnection shell = QDBusConnection::connectToBus(m_address, QStringLiteral("dnd-shell"));
    ASSERT_TRUE(shell.registerService(QString::fromLatin1(DesktopDoNotDisturb::kGnomeShell)));
    ASSERT_TRUE(spinUntil([&] { return desktop->told() == true; }, kWait)) << "GNOME's setting was never read";
    EXPECT_FALSE(m_guard->isSharing()) << "banners are shown by default";
    for (const bool show : {false, true, false}) {
        SCOPED_TRACE(show);
        setShowBanners(show);
        EXPECT_TRUE(spinUntil([&] { return m_guard->isSharing() == !show; }, kWait));
    }
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false, true}));
    m_guard.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("dnd-shell"));
}

TEST_F(DoNotDisturbTest, TheWatchCanBeDroppedAsSoonAsItIsMade)
{
    // GNOME's watch runs a loop on a thread of its own; ending it while the thread is still
    // starting must not wait for ever.
    useGnomeSchema();
    ASSERT_FALSE(HasFatalFailure());
    const bool ended = corvelle::testing::endsWithin(std::chrono::seconds(60), [&] {
        for (int round = 0; round < 200; ++round)
            DesktopDoNotDisturb(DesktopDoNotDisturb::Options{QDBusConnection(QString()), true});
    });
    EXPECT_TRUE(ended) << "ending the watch hung";
}

TEST_F(DoNotDisturbTest, ADesktopThatTellsNothingSaysSo)
{
    // No notification server on the bus, and GNOME's setting not read: GLib keeps its schemas
    // and settings once per process, so a test of a missing schema could not follow the one of
    // GNOME's setting in the same process.
    DesktopDoNotDisturb* desktop = startGuard(false);
    ASSERT_TRUE(spinUntil([&] { return desktop->told().has_value(); }, kWait));
    EXPECT_EQ(desktop->told(), false);
    EXPECT_FALSE(desktop->focusModeActive());

    // A notification server that starts later is asked then.
    startServer(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(spinUntil([&] { return m_guard->isSharing(); }, kWait));
    EXPECT_EQ(desktop->told(), true);
}

} // namespace
