/*
 * Picks the screen provider in use, a test override or a static system one, and builds a
 * ScreenInfo for each Qt screen from its name, geometry and available geometry, adding a notch set
 * through the environment to the primary screen only.
 */
#include "platform/ScreenProvider.h"

#include "core/base/OwningThread.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSize>

namespace corvelle
{
namespace
{

const ScreenProvider* g_override = nullptr;

// Parses <width>x<height>, where the height must be a positive integer while a bad or non-positive
// width becomes 0: "x30" gives 0x30, and "200x0" gives no notch.
std::optional<QSize> fakeNotch()
{
    const QString spec = qEnvironmentVariable("CORVELLE_FAKE_NOTCH");
    const auto parts = spec.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool widthOk = false;
    bool heightOk = false;
    const int width = parts[0].toInt(&widthOk);
    const int height = parts[1].toInt(&heightOk);
    if (!heightOk || height <= 0)
        return std::nullopt;
    return QSize(widthOk && width > 0 ? width : 0, height);
}

ScreenInfo describe(const QScreen* screen, bool primary)
{
    ScreenInfo info;
    // An unnamed screen is identified by its model instead.
    info.displayID = screen->name().isEmpty() ? screen->model() : screen->name();
    info.frame = screen->geometry();
    info.workArea = screen->availableGeometry();
    if (const auto notch = fakeNotch(); primary && notch) {
        info.topSafeAreaInset = notch->height();
        info.notchWidth = notch->width();
    }
    return info;
}

} // namespace

const ScreenProvider& ScreenProvider::current()
{
    OwningThread::checkMainThread("ScreenProvider::current");
    static const SystemScreenProvider system;
    return g_override ? *g_override : system;
}

void ScreenProvider::setCurrent(const ScreenProvider* provider)
{
    OwningThread::checkMainThread("ScreenProvider::setCurrent");
    g_override = provider;
}

std::vector<ScreenInfo> SystemScreenProvider::screens() const
{
    std::vector<ScreenInfo> result;
    // Without a QGuiApplication there are no screens to ask, so the list stays empty.
    if (!qGuiApp)
        return result;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens())
        result.push_back(describe(screen, screen == primary));
    return result;
}

std::optional<ScreenInfo> SystemScreenProvider::mainScreen() const
{
    if (!qGuiApp || !QGuiApplication::primaryScreen())
        return std::nullopt;
    return describe(QGuiApplication::primaryScreen(), true);
}

} // namespace corvelle
