#pragma once

#include "app/settings/PaneServices.h"

namespace corvelle
{

class SettingsRoot;

/// The one settings window: made at the first `show` and kept for the rest of the run, with its
/// selected pane and that pane's state; closing it only hides it.
namespace SettingsWindow
{

/// Brings the window forward and activates it, creating it the first time. GUI thread only.
void show();
/// The window, null until the first `show`.
SettingsRoot* window();
/// The services a window made from now on hands its panes; until set, the running
/// application's (none before launch).
void setServices(PaneServices services);
/// Closes and deletes the window (tests).
void reset();

} // namespace SettingsWindow

} // namespace corvelle
