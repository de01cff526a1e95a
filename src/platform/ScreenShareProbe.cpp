#include "platform/ScreenShareProbe.h"

#include "platform/GuiThread.h"
#include "platform/PipeWireScreenCasts.h"
#include "platform/X11WindowWatch.h"
#include "platform/X11Windows.h"

#include <QGuiApplication>

namespace corvelle
{

SystemScreenShareProbe::SystemScreenShareProbe() = default;

SystemScreenShareProbe::~SystemScreenShareProbe() = default;

bool SystemScreenShareProbe::watch(QObject* receiver, Changed changed)
{
    m_watch.reset();
    // Only where the window names come from X: elsewhere there is nothing to watch.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    m_watch = X11WindowWatch::start(receiver, std::move(changed));
    return m_watch != nullptr;
}

void SystemScreenShareProbe::unwatch()
{
    m_watch.reset();
    m_casts.reset();
}

bool SystemScreenShareProbe::watchSession(QObject* receiver, std::function<void()> changed)
{
    m_casts.reset();
    // The watch's thread is joined in `unwatch` or here at the latest, before the receiver goes.
    m_casts = PipeWireScreenCastWatch::start(
        [receiver, changed = std::move(changed)](bool) { GuiThread::postTo(receiver, changed); });
    return m_casts != nullptr;
}

bool SystemScreenShareProbe::sessionReportsSharing() const
{
    return m_casts && m_casts->casting();
}

std::optional<std::vector<std::string>> SystemScreenShareProbe::onScreenWindowNames() const
{
    xcb_connection_t* connection = X11Windows::connection();
    if (!connection)
        return std::nullopt;
    return X11WindowWatch::windowNames(connection, 0);
}

} // namespace corvelle
