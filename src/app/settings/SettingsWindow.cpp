#include "app/settings/SettingsWindow.h"

#include "app/kit/KeptWindow.h"
#include "app/settings/SettingsRoot.h"

#include <QPointer>

namespace corvelle::SettingsWindow
{

namespace
{

QPointer<SettingsRoot>& stored()
{
    static QPointer<SettingsRoot> window;
    return window;
}

} // namespace

void show(const PaneServices& services)
{
    QPointer<SettingsRoot>& window = stored();
    if (!window) {
        window = new SettingsRoot(services);
        window->fitTo(openingScreenArea());
        // Closing only hides it: the same window, pane and state come back.
        prepareKeptWindow(*window, QStringLiteral("Corvelle Settings"));
    }
    bringToFront(*window);
}

SettingsRoot* window()
{
    return stored().data();
}

void reset()
{
    delete stored().data();
    stored() = nullptr;
}

} // namespace corvelle::SettingsWindow
