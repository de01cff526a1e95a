#include "platform/DBusPresenceEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace corvelle
{

namespace
{

const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

} // namespace

DBusPresenceEvents::DBusPresenceEvents(QObject* parent)
    : DBusPresenceEvents(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

DBusPresenceEvents::DBusPresenceEvents(const QDBusConnection& sessionBus,
                                       const QDBusConnection& systemBus,
                                       QObject* parent)
    : QObject(parent)
    , m_sessionBus(sessionBus)
    , m_systemBus(systemBus)
{
}

void DBusPresenceEvents::start(Handler handler)
{
    m_handler = std::move(handler);
    if (m_started)
        return;
    m_started = true;

    // Screen savers publish this interface under different service names and paths (KDE, Xfce,
    // GNOME's compatibility object), so any sender on the session bus counts. QDBusConnection
    // takes its receiving slot only as a signature text.
    if (m_sessionBus.isConnected()) {
        m_sessionBus.connect(QString(),
                             QString(),
                             kScreenSaverInterface,
                             QStringLiteral("ActiveChanged"),
                             this,
                             SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (!m_systemBus.isConnected())
        return;
    m_systemBus.connect(
        kLogind, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));

    // Lock and Unlock are sent on the session's own object; other users' sessions must not count.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager, QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DBusPresenceEvents::onSessionFound);
}

void DBusPresenceEvents::onSessionFound(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // Not in a login session (a service, a test, a container): only the other sources remain.
    if (reply.isError())
        return;
    const QString session = reply.value().path();
    m_systemBus.connect(kLogind, session, kLogindSession, QStringLiteral("Lock"), this, SLOT(onSessionLocked()));
    m_systemBus.connect(kLogind, session, kLogindSession, QStringLiteral("Unlock"), this, SLOT(onSessionUnlocked()));
}

void DBusPresenceEvents::onScreenSaverActiveChanged(bool active)
{
    deliver(active ? Event::screenLocked : Event::screenUnlocked);
}

void DBusPresenceEvents::onPrepareForSleep(bool sleeping)
{
    deliver(sleeping ? Event::screensSlept : Event::screensWoke);
}

void DBusPresenceEvents::onSessionLocked()
{
    deliver(Event::screenLocked);
}

void DBusPresenceEvents::onSessionUnlocked()
{
    deliver(Event::screenUnlocked);
}

void DBusPresenceEvents::deliver(Event event)
{
    if (m_handler)
        m_handler(event);
}

} // namespace corvelle
