#include "platform/ScreenProvider.h"

#include <QGuiApplication>
#include <QScreen>

namespace corvelle
{
namespace
{

const ScreenProvider* g_override = nullptr;

std::optional<int> fakeNotchHeight()
{
    const QString spec = qEnvironmentVariable("CORVELLE_FAKE_NOTCH");
    const auto parts = spec.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool ok = false;
    const int height = parts[1].toInt(&ok);
    if (!ok || height <= 0)
        return std::nullopt;
    return height;
}

ScreenInfo describe(const QScreen* screen, bool primary)
{
    ScreenInfo info;
    info.displayID = screen->name().isEmpty() ? screen->model() : screen->name();
    info.frame = screen->geometry();
    if (primary)
        info.topSafeAreaInset = fakeNotchHeight().value_or(0);
    return info;
}

} // namespace

const ScreenProvider& ScreenProvider::current()
{
    static const SystemScreenProvider system;
    return g_override ? *g_override : system;
}

void ScreenProvider::setCurrent(const ScreenProvider* provider)
{
    g_override = provider;
}

std::vector<ScreenInfo> SystemScreenProvider::screens() const
{
    std::vector<ScreenInfo> result;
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
