#pragma once

class QString;
class QWidget;

namespace corvelle
{

/// Makes `window` a titled top-level window that closing only hides (it is kept, with its state,
/// for the next time) and that does not end the application, centred on the primary screen at
/// its present size.
void prepareKeptWindow(QWidget& window, const QString& title);

/// Shows the window and brings it to the front with the keyboard.
void bringToFront(QWidget& window);

} // namespace corvelle
