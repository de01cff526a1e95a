#include "platform/DesktopDoNotDisturb.h"

#include "platform/GuiThread.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <thread>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace corvelle
{
namespace
{

const QString kServer = QStringLiteral("org.freedesktop.Notifications");
const QString kServerPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInhibited = QStringLiteral("Inhibited");

} // namespace

/// GNOME's setting on a thread of its own: GSettings reports changes through the GLib main
/// context it was made in, which here is this thread's own, run by this thread alone, so
/// neither Qt's loop nor the GUI thread ever waits for it.
struct DesktopDoNotDisturb::GnomeWatch
{
    using Report = std::function<void(std::optional<bool> quiet)>;

    explicit GnomeWatch(Report report)
        : m_report(std::move(report))
        , m_context(g_main_context_new())
        , m_loop(g_main_loop_new(m_context, FALSE))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~GnomeWatch()
    {
        // A source attached to the thread's context is dispatched only by the loop itself, so the
        // quit cannot come before the loop runs and be lost (as an invoke would, run here at once
        // while the thread has not yet taken its context); a thread that found no setting has
        // ended already and never runs it.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            m_loop,
            nullptr);
        g_source_attach(quit, m_context);
        g_source_unref(quit);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    GnomeWatch(const GnomeWatch&) = delete;
    GnomeWatch& operator=(const GnomeWatch&) = delete;

private:
    void run()
    {
        g_main_context_push_thread_default(m_context);
        // Without the schema, asking GSettings for it would end the process.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kGnomeSchema, TRUE) : nullptr;
        const bool hasKey = schema && g_settings_schema_has_key(schema, kGnomeKey);
        if (schema)
            g_settings_schema_unref(schema);
        if (!hasKey) {
            m_report(std::nullopt);
            g_main_context_pop_thread_default(m_context);
            return;
        }
        GSettings* settings = g_settings_new(kGnomeSchema);
        g_signal_connect(settings,
                         "changed::show-banners",
                         G_CALLBACK(+[](GSettings* changed, gchar*, gpointer self) {
                             static_cast<GnomeWatch*>(self)->read(changed);
                         }),
                         this);
        read(settings);
        g_main_loop_run(m_loop);
        g_object_unref(settings);
        g_main_context_pop_thread_default(m_context);
    }

    void read(GSettings* settings)
    {
        m_report(!g_settings_get_boolean(settings, kGnomeKey));
    }

    Report m_report;
    GMainContext* m_context;
    GMainLoop* m_loop;
    std::thread m_thread;
};

DesktopDoNotDisturb::DesktopDoNotDisturb(QObject* parent)
    : DesktopDoNotDisturb(Options{}, parent)
{
}

DesktopDoNotDisturb::DesktopDoNotDisturb(Options options, QObject* parent)
    : QObject(parent)
    , m_bus(options.bus)
{
    if (m_bus.isConnected()) {
        m_bus.connect(kServer,
                      kServerPath,
                      kProperties,
                      QStringLiteral("PropertiesChanged"),
                      this,
                      SLOT(serverPropertiesChanged(QString, QVariantMap, QStringList)));
        // A server that starts, restarts or goes away is asked again.
        auto* owner = new QDBusServiceWatcher(kServer, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { askServer(); });
        askServer();
    } else {
        m_serverAnswered = true;
    }
    if (options.gnome && m_bus.isConnected()) {
        auto* shell = new QDBusServiceWatcher(
            QString::fromLatin1(kGnomeShell), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(shell, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { askShell(); });
        askShell();
    } else {
        m_shellRuns = false;
    }
    if (options.gnome) {
        m_gnome = std::make_unique<GnomeWatch>([this](std::optional<bool> quiet) {
            // From the watch's thread to this one. The watch is joined before this object goes, and
            // Qt drops a queued call whose receiver has gone.
            GuiThread::postTo(this, [this, quiet] { gnomeAnswered(quiet); });
        });
    } else {
        m_gnomeAnswered = true;
    }
    settle();
}

DesktopDoNotDisturb::~DesktopDoNotDisturb()
{
    // The watch's thread ends before anything it reports to.
    m_gnome.reset();
}

bool DesktopDoNotDisturb::focusModeActive() const
{
    return m_active;
}

bool DesktopDoNotDisturb::watch(QObject* receiver, std::function<void()> changed)
{
    connect(this, &DesktopDoNotDisturb::changed, receiver, std::move(changed));
    return true;
}

std::optional<bool> DesktopDoNotDisturb::told() const
{
    return m_told;
}

void DesktopDoNotDisturb::askServer()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kServer, kServerPath, kProperties, QStringLiteral("Get"));
    call << kServer << kInhibited;
    // Asking must not start a notification server that is not running.
    call.setAutoStartService(false);
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        m_serverAnswered = true;
        const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
        if (value.typeId() == QMetaType::Bool)
            m_serverInhibited = value.toBool();
        else
            m_serverInhibited.reset();
        settle();
    });
}

void DesktopDoNotDisturb::askShell()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(kGnomeShell);
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<bool> reply = *pending;
        m_shellRuns = !reply.isError() && reply.value();
        settle();
    });
}

void DesktopDoNotDisturb::serverPropertiesChanged(const QString& interface,
                                                  const QVariantMap& changed,
                                                  const QStringList& invalidated)
{
    if (interface != kServer)
        return;
    if (const auto it = changed.find(kInhibited); it != changed.end() && it->typeId() == QMetaType::Bool) {
        m_serverInhibited = it->toBool();
        settle();
    } else if (invalidated.contains(kInhibited)) {
        askServer();
    }
}

void DesktopDoNotDisturb::gnomeAnswered(std::optional<bool> quiet)
{
    m_gnomeAnswered = true;
    m_gnomeQuiet = quiet;
    settle();
}

void DesktopDoNotDisturb::settle()
{
    // GNOME's setting counts only while GNOME's shell runs.
    const bool gnomeTold = m_shellRuns == true && m_gnomeQuiet.has_value();
    const bool active = m_serverInhibited.value_or(false) || (gnomeTold && *m_gnomeQuiet);
    std::optional<bool> told;
    if (m_serverInhibited || gnomeTold)
        told = true;
    else if (m_serverAnswered && m_gnomeAnswered && m_shellRuns.has_value())
        told = false;
    if (active == m_active && told == m_told)
        return;
    m_active = active;
    m_told = told;
    emit changed();
}

} // namespace corvelle
