// The application delegate's status item, setup guide and settings: the tray icon with its menu,
// the waiting count it shows, the welcome window until the user has been through it once, and
// the one way into the settings window.

#include "app/launch/AppDelegate.h"
#include "app/panel/NotchPanelController.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StatusItem.h"
#include "app/shell/Welcome.h"
#include "platform/DesktopDoNotDisturb.h"

#include <QCoreApplication>

namespace corvelle
{

void AppDelegate::setupStatusItem()
{
    StatusItem::Actions actions;
    // The panel is made right after the status item; the menu opens only later.
    actions.togglePanel = [this] {
        if (m_notch)
            m_notch->open(20);
    };
    actions.openSettings = [this] { openSettings(); };
    actions.openWelcome = [] { Welcome::show(); };
    // Quitting runs the delegate's quit sequence (pending requests answered, files written).
    actions.quit = [] { QCoreApplication::quit(); };
    m_statusItem = std::make_unique<StatusItem>(std::move(actions));
    m_statusItem->setup();
}

void AppDelegate::openSettings()
{
    PaneServices services;
    services.tunnels = m_tunnels.get();
    services.dashboard = m_dashboard.get();
    services.applyDashboardSetting = [this] { applyDashboardSetting(); };
    services.rules = &m_store->folderPolicies();
    services.doNotDisturb = m_doNotDisturb;
    SettingsWindow::show(services);
}

void AppDelegate::observeBadge()
{
    if (m_statusItem)
        m_statusItem->observeBadge(*m_store);
}

void AppDelegate::showWelcomeUntilSeen()
{
    if (!CVSettings::welcomeSeen())
        Welcome::show();
}

} // namespace corvelle
