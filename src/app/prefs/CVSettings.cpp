#include "app/prefs/CVSettings.h"

#include "app/prefs/Defaults.h"
#include "core/base/Log.h"
#include "platform/LoginItem.h"

#include <QCoreApplication>

#include <algorithm>

namespace corvelle::CVSettings
{
namespace
{

bool flagOr(const QString& key, bool fallback)
{
    return d().flag(key).value_or(fallback);
}

qint64 integerOr(const QString& key, qint64 fallback)
{
    return d().integer(key).value_or(fallback);
}

LoginItem loginItem()
{
    return LoginItem(QCoreApplication::applicationFilePath());
}

} // namespace

Defaults& d()
{
    return Defaults::shared();
}

bool collapseOnLeave()
{
    return flagOr(Key::collapseOnLeave, true);
}

bool smartSuppression()
{
    return flagOr(Key::smartSuppression, true);
}

bool autoHideWhenIdle()
{
    return flagOr(Key::autoHideWhenIdle, false);
}

qint64 undoSeconds()
{
    return integerOr(Key::undoSeconds, 0);
}

bool soundEnabled()
{
    return flagOr(Key::soundEnabled, true);
}

double soundVolume()
{
    return d().number(Key::soundVolume).value_or(0.7);
}

bool autoConfigureAgents()
{
    return flagOr(Key::autoConfigureAgents, true);
}

bool screenShareGuard()
{
    return flagOr(Key::screenShareGuard, true);
}

bool safeListEnabled()
{
    return flagOr(Key::safeListEnabled, false);
}

bool shortcutsEnabled()
{
    return flagOr(Key::shortcutsEnabled, true);
}

qint64 escalationSeconds()
{
    return integerOr(Key::escalationSeconds, 120);
}

bool showUsageLimits()
{
    return flagOr(Key::showUsageLimits, true);
}

std::optional<ScreenInfo> notchScreen()
{
    const ScreenProvider& provider = ScreenProvider::current();
    const auto screens = provider.screens();
    const QString chosen = d().string(Key::notchDisplayID).value_or(QString());
    // No choice is not a choice of a screen that happens to have no identifier.
    if (!chosen.isEmpty())
        for (const auto& screen : screens)
            if (screen.displayID == chosen)
                return screen;
    for (const auto& screen : screens)
        if (screen.topSafeAreaInset > 0)
            return screen;
    if (auto main = provider.mainScreen())
        return main;
    if (!screens.empty())
        return screens.front();
    return std::nullopt;
}

int effectivePanelWidth()
{
    return effectivePanelWidth(notchScreen());
}

int effectivePanelWidth(const std::optional<ScreenInfo>& screen)
{
    qint64 want = d().integerValue(Key::panelWidth);
    if (want < 1)
        want = 620;
    qint64 cap = 1610;
    if (screen)
        cap = std::max<qint64>(screen->frame.width() - 100, 280);
    return static_cast<int>(std::min(cap, want));
}

bool launchAtLogin()
{
    return loginItem().isEnabled();
}

void setLaunchAtLogin(bool enabled)
{
    if (const auto result = loginItem().setEnabled(enabled); !result)
        logLine("launch-at-login failed: " + result.error().message);
}

} // namespace corvelle::CVSettings
