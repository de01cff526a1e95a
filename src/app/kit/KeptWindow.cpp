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

QRect openingScreenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void prepareKeptWindow(QWidget& window, const QString& title)
{
    window.setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setWindowTitle(title);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setAttribute(Qt::WA_QuitOnClose, false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred with the title bar the window manager adds above the content (a window's
        // position is its frame's), so a window that fills a short screen keeps its title bar on it.
        QRect frame(QPoint(), window.size() + QSize(2 * kWindowFrameRoom, kWindowTitleRoom + kWindowFrameRoom));
        frame.moveCenter(screen->availableGeometry().center());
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
