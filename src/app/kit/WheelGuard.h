#pragma once

class QWidget;

namespace corvelle
{

/// A wheel scrolls, it never sets. A control whose value the wheel would change (a slider, a
/// drop-down, a number field, a row of tabs) takes the wheel only while the user has given it the
/// keyboard (a click or Tab); otherwise the turn goes on to what holds it, a scrolled page
/// included, as if the control were not there. One filter on the application does this for every
/// window, so no control has to remember it.
namespace WheelGuard
{

/// Installs the filter on the running QApplication (once; later calls do nothing) and takes the
/// wheel's own focus from the controls already made. GUI thread, after the application exists.
void install();

/// Whether the wheel would set a value of `widget` (a scroll bar only scrolls, and is not one).
bool setsByWheel(const QWidget* widget);

} // namespace WheelGuard
} // namespace corvelle
