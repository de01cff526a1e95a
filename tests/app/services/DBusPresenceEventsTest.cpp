#include "platform/DBusPresenceEvents.h"

#include "app/services/AwayTracker.h"
#include "core/base/Scheduler.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <vector>

using namespace corvelle;
using Event = PresenceEvents::Event;

namespace
{

// A dbus-daemon of our own, so the test neither needs nor disturbs the user's session bus.
class PrivateBus
{
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        const QString address = QStringLiteral("unix:path=") + QString::fromStdString((m_folder / "bus").string());
        m_daemon.start(daemon,
                       {QStringLiteral("--session"),
                        QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"),
                        QStringLiteral("--address=") + address,
                        QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(5000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    const QString& address() const
    {
        return m_address;
    }

    // A new connection of its own name to the bus.
    QDBusConnection connect(const QString& name) const
    {
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    corvelle::testing::ScopedTempDir m_folder{"cv-bus"};
    QProcess m_daemon;
    QString m_address;
};

// Generous: a two-core machine running the whole suite can be slow to deliver.
bool waitFor(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(15000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

void sendSignal(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name, bool value)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message << value;
    ASSERT_TRUE(bus.send(message));
}

void sendScreenSaverActive(QDBusConnection& bus, bool active)
{
    sendSignal(bus,
               QStringLiteral("/org/freedesktop/ScreenSaver"),
               QStringLiteral("org.freedesktop.ScreenSaver"),
               QStringLiteral("ActiveChanged"),
               active);
}

void sendPrepareForSleep(QDBusConnection& bus, bool sleeping)
{
    sendSignal(bus,
               QStringLiteral("/org/freedesktop/login1"),
               QStringLiteral("org.freedesktop.login1.Manager"),
               QStringLiteral("PrepareForSleep"),
               sleeping);
}

// Passes the D-Bus events on to the tracker and keeps a copy, so the test knows when one arrived.
class Recording final : public PresenceEvents
{
public:
    Recording(std::unique_ptr<PresenceEvents> inner, std::vector<Event>& seen)
        : m_inner(std::move(inner))
        , m_seen(seen)
    {
    }
    void start(Handler handler) override
    {
        m_inner->start([this, handler](Event event) {
            m_seen.push_back(event);
            handler(event);
        });
    }

private:
    std::unique_ptr<PresenceEvents> m_inner;
    std::vector<Event>& m_seen;
};

class DBusPresenceEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_FAIL() << "dbus-daemon is not installed (scripts/install-deps.sh --tests installs it)";
        m_listener = m_bus.connect(QStringLiteral("listener"));
        m_sender = m_bus.connect(QStringLiteral("sender"));
        ASSERT_TRUE(m_listener.isConnected());
        ASSERT_TRUE(m_sender.isConnected());
    }
    void TearDown() override
    {
        m_tracker.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
    }

    void startTracker(const QDBusConnection& sessionBus, const QDBusConnection& systemBus)
    {
        auto events = std::make_unique<DBusPresenceEvents>(sessionBus, systemBus);
        m_tracker = std::make_unique<AwayTracker>(m_clock, std::make_unique<Recording>(std::move(events), m_seen));
        m_tracker->onReturn = [this](double since) { m_reports.push_back(since); };
        m_tracker->start();
        // Qt asks the bus for the signals without waiting for the answer; one call that waits
        // on the same connection makes sure the bus has taken the request before a signal is
        // sent, or the first one could pass unseen.
        for (QDBusConnection bus : {sessionBus, systemBus}) {
            if (bus.isConnected())
                (void)bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
        }
    }

    bool waitForEvents(std::size_t count)
    {
        return waitFor([&] { return m_seen.size() >= count; });
    }

    PrivateBus m_bus;
    QDBusConnection m_listener{QString()};
    QDBusConnection m_sender{QString()};
    ManualScheduler m_clock;
    std::vector<Event> m_seen;
    std::vector<double> m_reports;
    std::unique_ptr<AwayTracker> m_tracker;
};

} // namespace

TEST_F(DBusPresenceEventsTest, ScreenSaverActivityMovesTheAwayTracker)
{
    // No system bus: the session bus's screen saver alone drives the tracker.
    startTracker(m_listener, QDBusConnection(QStringLiteral("no such bus")));

    const double lockedAt = m_clock.now();
    sendScreenSaverActive(m_sender, true);
    ASSERT_TRUE(waitForEvents(1)) << "the screen saver's signal did not arrive";
    m_clock.advance(90);
    sendScreenSaverActive(m_sender, false);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(m_seen, (std::vector<Event>{Event::screenLocked, Event::screenUnlocked}));
    EXPECT_EQ(m_reports, std::vector<double>{lockedAt});

    // A short lock reports nothing.
    sendScreenSaverActive(m_sender, true);
    ASSERT_TRUE(waitForEvents(3));
    m_clock.advance(30);
    sendScreenSaverActive(m_sender, false);
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(m_reports.size(), 1U);
}

TEST_F(DBusPresenceEventsTest, LogindSleepCountsOnlyFromLogind)
{
    // The private bus stands in for the system bus; the sender takes logind's name but answers
    // no session query, so only sleep and wake are listened to.
    ASSERT_TRUE(m_sender.registerService(QStringLiteral("org.freedesktop.login1")));
    startTracker(QDBusConnection(QStringLiteral("no such bus")), m_listener);

    QDBusConnection impostor = m_bus.connect(QStringLiteral("impostor"));
    sendPrepareForSleep(impostor, true);
    const double sleptAt = m_clock.now();
    sendPrepareForSleep(m_sender, true);
    ASSERT_TRUE(waitForEvents(1));
    m_clock.advance(600);
    sendPrepareForSleep(m_sender, false);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(m_seen, (std::vector<Event>{Event::screensSlept, Event::screensWoke}))
        << "a sleep signal from another sender than logind must not count";
    EXPECT_EQ(m_reports, std::vector<double>{sleptAt});
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}
