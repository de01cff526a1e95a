#pragma once

#include "platform/FocusProbe.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace corvelle
{

/// Whether the desktop's do-not-disturb is on, as the desktop tells it: GNOME's setting
/// org.gnome.desktop.notifications "show-banners" (false while do not disturb is on), read and
/// watched on a thread of its own that runs GLib's loop, and the notification server's
/// "Inhibited" property (KDE Plasma and others), asked and watched over the session bus without
/// waiting. On while either says so. GNOME's setting counts only while GNOME's shell, which
/// honours it, runs on the session bus: the schema alone is installed on many other desktops,
/// where the setting silences nothing. Lives on the GUI thread, where every answer arrives.
class DesktopDoNotDisturb final : public QObject, public FocusProbe
{
    Q_OBJECT
public:
    struct Options
    {
        /// Where the notification server is asked.
        QDBusConnection bus = QDBusConnection::sessionBus();
        /// Whether GNOME's setting is read.
        bool gnome = true;
    };

    explicit DesktopDoNotDisturb(QObject* parent = nullptr);
    DesktopDoNotDisturb(Options options, QObject* parent = nullptr);
    ~DesktopDoNotDisturb() override;

    bool focusModeActive() const override;
    bool watch(QObject* receiver, std::function<void()> changed) override;

    /// Whether this desktop tells Corvelle at all: none while the sources are still asked, then
    /// whether one of them answered.
    std::optional<bool> told() const;

    /// GNOME's schema and its key.
    static constexpr const char* kGnomeSchema = "org.gnome.desktop.notifications";
    static constexpr const char* kGnomeKey = "show-banners";
    /// The bus name GNOME's shell holds while it runs.
    static constexpr const char* kGnomeShell = "org.gnome.Shell";

signals:
    /// The state or whether the desktop tells changed.
    void changed();

private slots:
    void serverPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    struct GnomeWatch;
    void askServer();
    void askShell();
    void gnomeAnswered(std::optional<bool> quiet);
    void settle();

    QDBusConnection m_bus;
    bool m_serverAnswered = false;
    std::optional<bool> m_serverInhibited;
    bool m_gnomeAnswered = false;
    std::optional<bool> m_gnomeQuiet;
    /// Whether GNOME's shell runs; none until the bus has answered.
    std::optional<bool> m_shellRuns;
    /// What was last announced.
    bool m_active = false;
    std::optional<bool> m_told;
    std::unique_ptr<GnomeWatch> m_gnome;
};

} // namespace corvelle
