#pragma once

#include "app/settings/PaneServices.h"

namespace corvelle
{

class SettingsRoot;

/// The one settings window: made at the first `show` and kept for the rest of the run, with its
/// selected pane and that pane's state; closing it only hides it.
namespace SettingsWindow
{

/// Brings the window forward and activates it, creating it the first time with `services`, which
/// its panes keep for the rest of the run. GUI thread only.
void show(const PaneServices& services = {});
/// The window, null until the first `show`.
SettingsRoot* window();
/// Closes and deletes the window (tests).
void reset();

} // namespace SettingsWindow

} // namespace corvelle
