/*
 * Maps each pane of the settings window to a freshly built content widget and hands each
 * constructor the parts of PaneServices it uses: the policies go to General, the tunnels to SSH,
 * the dashboard and its re-apply callback to Labs, and the do-not-disturb source to Notifications.
 * Notifications and Display also get stored values read at this moment, so building a pane again
 * shows what is stored then; the other panes are built from their parent, or from empty options,
 * alone.
 */
#include "app/settings/PaneFactory.h"

#include "app/prefs/CVSettings.h"
#include "app/settings/AboutPane.h"
#include "app/settings/DisplayPane.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/IntegrationsPane.h"
#include "app/settings/LabsPane.h"
#include "app/settings/NotificationsPane.h"
#include "app/settings/SSHPane.h"
#include "app/settings/ShortcutsPane.h"
#include "app/settings/SoundPane.h"
#include "app/settings/UsagePane.h"

namespace corvelle
{

QWidget* buildPaneContent(Pane pane, const PaneServices& services, QWidget* parent)
{
    // Every listed case returns, so the null after the switch is reached only for a value outside
    // these enumerators.
    switch (pane) {
    case Pane::general: {
        GeneralPane::Options options;
        options.rules = services.rules;
        return new GeneralPane(std::move(options), parent);
    }
    case Pane::integrations:
        return new IntegrationsPane({}, parent);
    case Pane::notifications:
        return new NotificationsPane(CVSettings::ntfyTopic(), parent, services.doNotDisturb);
    case Pane::display:
        return new DisplayPane(CVSettings::notchDisplayID(), CVSettings::dwellSeconds(), parent);
    case Pane::sound:
        return new SoundPane(parent);
    case Pane::usage:
        return new UsagePane({}, parent);
    case Pane::shortcuts:
        return new ShortcutsPane(parent);
    case Pane::ssh: {
        SSHPane::Options options;
        options.tunnels = services.tunnels;
        return new SSHPane(std::move(options), parent);
    }
    case Pane::labs: {
        LabsPane::Options options;
        options.dashboard = services.dashboard;
        options.applyDashboardSetting = services.applyDashboardSetting;
        return new LabsPane(std::move(options), parent);
    }
    case Pane::about:
        return new AboutPane(parent);
    }
    return nullptr;
}

} // namespace corvelle
