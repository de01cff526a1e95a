#pragma once

#include "platform/PresenceEvents.h"

#include <QDBusConnection>
#include <QObject>

class QDBusPendingCallWatcher;

namespace corvelle
{

/// Presence events from D-Bus: the screen saver's ActiveChanged on the session bus (locked while
/// active), and from logind on the system bus PrepareForSleep (sleep and wake) and the Lock and
/// Unlock of this process's own login session. A bus that is not there is left out; with neither
/// no event ever comes.
class DBusPresenceEvents final : public QObject, public PresenceEvents
{
    Q_OBJECT
public:
    /// Listens on the user's session bus and the system bus.
    explicit DBusPresenceEvents(QObject* parent = nullptr);
    DBusPresenceEvents(const QDBusConnection& sessionBus, const QDBusConnection& systemBus, QObject* parent = nullptr);

    void start(Handler handler) override;

private slots:
    void onScreenSaverActiveChanged(bool active);
    void onPrepareForSleep(bool sleeping);
    void onSessionLocked();
    void onSessionUnlocked();

private:
    void onSessionFound(QDBusPendingCallWatcher* watcher);
    void deliver(Event event);

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    Handler m_handler;
    bool m_started = false;
};

} // namespace corvelle
