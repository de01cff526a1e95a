#pragma once

#include <QPalette>

namespace corvelle
{

/// The dark palette of Corvelle's own windows, dialogs and menus: Qt's widgets (menus, push
/// buttons, text fields, scroll bars) drawn with it match the panel and the settings window
/// instead of the desktop's light default. The selection takes the current style's accent, read
/// when this is called.
QPalette darkPalette();

} // namespace corvelle
