#pragma once

namespace corvelle
{

class AppDelegate;

/// What the settings panes work with beyond the settings file. Each part may be absent (in
/// previews and tests); a pane then shows its rows without acting on the missing service.
struct PaneServices
{
    /// The running application: its usage model, tunnels, dashboard and lock-screen switch.
    AppDelegate* app = nullptr;
};

} // namespace corvelle
