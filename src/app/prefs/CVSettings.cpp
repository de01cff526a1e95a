/*
 * Helpers behind the settings rows: the shared defaults object, the checks rows apply to stored
 * numbers, the choice of the panel's screen and the width cap derived from it, and the
 * launch-at-login switch.
 */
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

LoginItem loginItem()
{
    return LoginItem(QCoreApplication::applicationFilePath());
}

} // namespace

Defaults& d()
{
    return Defaults::shared();
}

bool positiveInteger(const qint64& value)
{
    // Zero and negatives fail the check, so such a stored value reads as the row's default.
    return value >= 1;
}

bool positiveNumber(const double& value)
{
    return value > 0;
}

QMetaObject::Connection followAll(const QObject* context, std::function<void(const QString& key)> then)
{
    return QObject::connect(&d(), &Defaults::changed, context, std::move(then));
}

std::optional<ScreenInfo> notchScreen()
{
    const ScreenProvider& provider = ScreenProvider::current();
    const auto screens = provider.screens();
    const QString chosen = notchDisplayID();
    // No choice is not a choice of a screen that happens to have no identifier.
    if (!chosen.isEmpty())
        for (const auto& screen : screens)
            if (screen.displayID == chosen)
                return screen;
    // Without a stored match, the first screen with a top safe-area inset wins before the main
    // screen.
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
    const qint64 want = panelWidth();
    // Example: a 1440-wide screen caps at 1340, so the default 620 stands; a 300-wide screen caps
    // at the floor of 280; with no screen the cap is 1610.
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
