#include "app/settings/SettingsWindow.h"

#include "app/kit/CVFont.h"
#include "app/kit/KeptWindow.h"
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

// The text scale the kept window was built at.
double& builtScale()
{
    static double scale = 0;
    return scale;
}

} // namespace

void show(const PaneServices& services)
{
    QPointer<SettingsRoot>& window = stored();
    // A closed window built at another text scale is built again at this one, on the pane it
    // showed: kept as it was, its sidebar and sizes would stay at the old scale.
    std::optional<Pane> shown;
    if (window && window->isHidden() && builtScale() != CVFont::contentScaleFactor()) {
        shown = window->selected();
        delete window.data();
        window = nullptr;
    }
    if (!window) {
        window = new SettingsRoot(services);
        window->fitTo(openingScreenArea());
        builtScale() = CVFont::contentScaleFactor();
        if (shown)
            window->select(*shown);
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
