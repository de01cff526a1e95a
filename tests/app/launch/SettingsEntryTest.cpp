// The way into the settings window from the running application: the status menu's item and
// the delegate's entry point open the one window, whose panes reach the running application.
#include "app/launch/AppDelegate.h"
#include "app/launch/LaunchTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/settings/SettingsRoot.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/StatusItem.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

TEST(SettingsEntryTest, TheStatusMenuItemOpensTheOneSettingsWindow)
{
    // A temporary home and socket path keep this run's settings and socket apart from any others.
    TempHome home;
    ScopedEnv socket("CORVELLE_SOCKET", (home.path() / "entry.sock").string());
    // Both settings are written before launch, so the delegate starts with them in place.
    CVSettings::d().set(CVSettings::welcomeSeen.key, true);
    CVSettings::d().set(CVSettings::autoConfigureAgents.key, false);

    AppDelegate::Services services = quietServices();
    auto delegate = std::make_unique<AppDelegate>(std::move(services));
    delegate->applicationDidFinishLaunching();
    ASSERT_NE(delegate->statusItem(), nullptr);
    QMenu* menu = delegate->statusItem()->menu();
    ASSERT_NE(menu, nullptr);

    // The item is found by its text prefix; if several match, the last one wins.
    QAction* settings = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().startsWith(QStringLiteral("Settings")))
            settings = action;
    }
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isEnabled());

    // No settings window exists until the item is triggered.
    EXPECT_EQ(SettingsWindow::window(), nullptr);
    settings->trigger();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->services().tunnels, &delegate->tunnels());
    EXPECT_EQ(window->services().dashboard, &delegate->dashboard());
    EXPECT_TRUE(window->services().applyDashboardSetting);

    // Opening again through the delegate returns the same window rather than a second one.
    delegate->openSettings();
    EXPECT_EQ(SettingsWindow::window(), window);

    // The static window is reset before the delegate is destroyed, because its services point at
    // the delegate's tunnels and dashboard. This also lets later tests start with no window.
    SettingsWindow::reset();
    delegate->applicationWillTerminate();
    delegate.reset();
}

} // namespace
