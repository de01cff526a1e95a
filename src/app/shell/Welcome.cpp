#include "app/shell/Welcome.h"

#include "app/settings/CVSettings.h"
#include "app/settings/Defaults.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace corvelle::Welcome
{

namespace
{

QPointer<WelcomeView>& stored()
{
    static QPointer<WelcomeView> window;
    return window;
}

WelcomeView::Source& source()
{
    static WelcomeView::Source facts;
    return facts;
}

} // namespace

void show()
{
    QPointer<WelcomeView>& window = stored();
    if (!window) {
        window = new WelcomeView(source(), [] { close(); });
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(QStringLiteral("Welcome to Corvelle"));
        window->setFixedSize(WelcomeView::kWidth, WelcomeView::kHeight);
        // Closing only hides it: the same window, with its state, comes back.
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

WelcomeView* window()
{
    return stored().data();
}

void close()
{
    CVSettings::d().set(CVSettings::Key::welcomeSeen, true);
    if (WelcomeView* window = stored().data())
        window->close();
}

void setSource(WelcomeView::Source facts)
{
    source() = std::move(facts);
}

void reset()
{
    delete stored().data();
    stored() = nullptr;
}

} // namespace corvelle::Welcome
