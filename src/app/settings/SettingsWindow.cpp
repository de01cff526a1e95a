#include "app/settings/SettingsWindow.h"

#include "app/launch/AppDelegate.h"
#include "app/settings/SettingsRoot.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <optional>

namespace corvelle::SettingsWindow
{

namespace
{

QPointer<SettingsRoot>& stored()
{
    static QPointer<SettingsRoot> window;
    return window;
}

std::optional<PaneServices>& services()
{
    static std::optional<PaneServices> chosen;
    return chosen;
}

} // namespace

void show()
{
    QPointer<SettingsRoot>& window = stored();
    if (!window) {
        const PaneServices chosen = services().value_or(PaneServices{AppDelegate::shared()});
        window = new SettingsRoot(chosen);
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(QStringLiteral("Corvelle Settings"));
        // Closing only hides it: the same window, pane and state come back.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    window->raise();
    window->activateWindow();
}

SettingsRoot* window()
{
    return stored().data();
}

void setServices(PaneServices chosen)
{
    services() = chosen;
}

void reset()
{
    delete stored().data();
    stored() = nullptr;
    services().reset();
}

} // namespace corvelle::SettingsWindow
