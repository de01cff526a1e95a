#include "app/kit/KeptWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace corvelle
{

QSize fittedWindowSize(const QSize& wanted, const QRect& available)
{
    if (available.isEmpty())
        return wanted;
    const int width = std::max(available.width() - 2 * kWindowFrameRoom, 1);
    const int height = std::max(available.height() - kWindowTitleRoom - kWindowFrameRoom, 1);
    return {std::min(wanted.width(), width), std::min(wanted.height(), height)};
}

namespace
{

QRect& panelBar()
{
    static QRect bar;
    return bar;
}

} // namespace

QRect areaBelowPanelBar(const QRect& available, const QRect& panelBar)
{
    // Only a bar across the area's top edge: one on another screen, or lower down, leaves a
    // window all the room it had.
    if (panelBar.isEmpty() || !panelBar.intersects(available) || panelBar.top() > available.top())
        return available;
    QRect below = available;
    below.setTop(std::min(panelBar.bottom() + 1, available.bottom()));
    return below;
}

void setPanelBar(const QRect& bar)
{
    panelBar() = bar;
}

QRect openingScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? areaBelowPanelBar(screen->availableGeometry(), panelBar()) : QRect();
}

QRect screenAreaOf(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? areaBelowPanelBar(screen->availableGeometry(), panelBar()) : QRect();
}

void keepInArea(QWidget& window, const QRect& area)
{
    if (area.isEmpty())
        return;
    // The window manager's frame once it has framed the window, else the room it takes.
    QRect frame = window.frameGeometry();
    if (frame == window.geometry())
        frame = window.geometry().adjusted(-kWindowFrameRoom, -kWindowTitleRoom, kWindowFrameRoom, kWindowFrameRoom);
    QPoint shift;
    // Right and bottom first: where the window is too large, left and top win.
    if (frame.right() > area.right())
        shift.rx() = area.right() - frame.right();
    if (frame.left() + shift.x() < area.left())
        shift.rx() = area.left() - frame.left();
    if (frame.bottom() > area.bottom())
        shift.ry() = area.bottom() - frame.bottom();
    if (frame.top() + shift.y() < area.top())
        shift.ry() = area.top() - frame.top();
    if (!shift.isNull())
        window.move(window.pos() + shift);
}

void prepareKeptWindow(QWidget& window, const QString& title)
{
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(title);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setAttribute(Qt::WA_QuitOnClose, false);
    if (const QRect area = openingScreenArea(); !area.isEmpty()) {
        // Centred with the title bar the window manager adds above the content (a window's
        // position is its frame's), so a window that fills a short screen keeps its title bar on it.
        QRect frame(QPoint(), window.size() + QSize(2 * kWindowFrameRoom, kWindowTitleRoom + kWindowFrameRoom));
        frame.moveCenter(area.center());
        // A window taller than the area keeps its title bar on it and runs out at the bottom.
        frame.moveTop(std::max(frame.top(), area.top()));
        window.move(frame.topLeft());
    }
}

void bringToFront(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace corvelle
