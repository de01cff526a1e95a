#include "app/settings/SettingsWindow.h"

#include "app/kit/KeptWindow.h"
#include "app/launch/AppDelegate.h"
#include "app/settings/SettingsRoot.h"

#include <QPointer>

#include <optional>

namespace corvelle::SettingsWindow
{

namespace
{

QPointer<SettingsRoot>& stored()
{
    static QPointer<SettingsRoot> window;
    return window;
}

std::optional<PaneServices>& services()
{
    static std::optional<PaneServices> chosen;
    return chosen;
}

} // namespace

void show()
{
    QPointer<SettingsRoot>& window = stored();
    if (!window) {
        const PaneServices chosen = services().value_or(PaneServices{AppDelegate::shared()});
        window = new SettingsRoot(chosen);
        // Closing only hides it: the same window, pane and state come back.
        prepareKeptWindow(*window, QStringLiteral("Corvelle Settings"));
    }
    bringToFront(*window);
}

SettingsRoot* window()
{
    return stored().data();
}

void setServices(PaneServices chosen)
{
    services() = chosen;
}

void reset()
{
    delete stored().data();
    stored() = nullptr;
    services().reset();
}

} // namespace corvelle::SettingsWindow
