#pragma once

#include <functional>

namespace corvelle
{

class CurrentPolicies;
class DashboardServer;
class DesktopDoNotDisturb;
class SSHTunnelManager;

/// What the settings panes work with beyond the settings file, handed over by the running
/// application. Each part may be absent (in previews and tests); a pane then shows its rows
/// without acting on the missing service.
struct PaneServices
{
    /// The SSH reverse tunnels (the SSH pane).
    SSHTunnelManager* tunnels = nullptr;
    /// The read-only dashboard, and what serves it again after its setting changed (the Labs pane).
    DashboardServer* dashboard = nullptr;
    std::function<void()> applyDashboardSetting;
    /// The policies and safe list in force, whose files' problems the General pane shows.
    const CurrentPolicies* rules = nullptr;
    /// Whether the desktop tells its do-not-disturb state (the Notifications pane).
    DesktopDoNotDisturb* doNotDisturb = nullptr;
};

} // namespace corvelle
