#pragma once

class QRect;
class QSize;
class QString;
class QWidget;

namespace corvelle
{

/// Room a window manager's title bar and frame take around a window's content.
inline constexpr int kWindowTitleRoom = 32;
inline constexpr int kWindowFrameRoom = 8;

/// The size a window that wants `wanted` takes on a screen whose free area (less its bars and
/// docks) is `available`: all of it where it fits, else as much as fits inside the screen with
/// the window manager's frame around it. What the window holds past that, it scrolls.
QSize fittedWindowSize(const QSize& wanted, const QRect& available);

/// The part of a screen's free area `available` that a new window may take while the panel's bar
/// stands at `panelBar`: the rows below the bar when it hangs from the area's top edge (the panel
/// stays above other windows, so a window under it would lose its title bar), else all of it.
QRect areaBelowPanelBar(const QRect& available, const QRect& panelBar);

/// Where the panel's bar stands on the screen now; an empty rect while the panel is hidden.
void setPanelBar(const QRect& bar);

/// The free area of the screen a new window opens on (the primary screen) below the panel's bar,
/// or an empty rect without a screen.
QRect openingScreenArea();

/// The free area, below the panel's bar, of the screen `window` stands on (the primary screen's
/// while it has none yet); an empty rect without a screen.
QRect screenAreaOf(const QWidget& window);

/// Moves `window` the least way that puts it, with the window manager's frame and title bar
/// around it, inside `area`; a window larger than the area keeps its top-left corner and title
/// bar on it. An empty area moves nothing.
void keepInArea(QWidget& window, const QRect& area);

/// Makes `window` a titled top-level window that closing only hides (it is kept, with its state,
/// for the next time) and that does not end the application, centred at its present size in the
/// primary screen's area below the panel's bar.
void prepareKeptWindow(QWidget& window, const QString& title);

/// Shows the window and brings it to the front with the keyboard.
void bringToFront(QWidget& window);

} // namespace corvelle
