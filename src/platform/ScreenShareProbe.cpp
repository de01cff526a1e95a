#include "platform/ScreenShareProbe.h"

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

bool SystemScreenShareProbe::sessionReportsSharing() const
{
    return false;
}

std::optional<std::vector<std::string>> SystemScreenShareProbe::onScreenWindowNames() const
{
    xcb_connection_t* connection = X11Windows::connection();
    if (!connection)
        return std::nullopt;
    return X11WindowWatch::windowNames(connection, 0);
}

} // namespace corvelle
