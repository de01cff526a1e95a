#include "app/launch/AppDelegate.h"
#include "app/launch/QuitSignals.h"
#include "core/base/Log.h"
#include "app/launch/SingleInstance.h"
#include "core/base/OpenFileLimit.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace
{

// The style gallery is drawn by the view kit, which this build does not have yet.
int exportStyleGallery(const char* /*path*/)
{
    std::fputs("Could not export style gallery: the style gallery is not available in this build\n", stderr);
    return 1;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--export-style-gallery") == 0)
        return exportStyleGallery(argv[2]);

    // A hook that hangs up while its reply is written must not end the application.
    std::signal(SIGPIPE, SIG_IGN);
    // Each request waiting for the user holds a descriptor.
    corvelle::raiseOpenFileLimit();

    // Before anything is loaded: the instance that ran until now writes its files as it quits,
    // and this one must read them after that.
    auto instance = corvelle::SingleInstance::claim(corvelle::SingleInstance::pidFile());
    if (!instance) {
        corvelle::logLine(instance.error().message);
        return 1;
    }

    // Requests and control messages are served without a screen too (a server, a CI machine).
    const bool headless = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !hasDisplay();
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvelle"));
    // Only quitting ends the application; it has no main window whose closing would.
    QApplication::setQuitOnLastWindowClosed(false);
    if (headless)
        corvelle::logLine("no display found; running without the panel");

    auto delegate = std::make_unique<corvelle::AppDelegate>();
    corvelle::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &corvelle::QuitSignals::received, &app, [] { QCoreApplication::quit(); });
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, delegate.get(), [&delegate] { delegate->applicationWillTerminate(); });
    QTimer::singleShot(0, delegate.get(), [&delegate] { delegate->applicationDidFinishLaunching(); });

    const int status = QApplication::exec();
    delegate.reset();
    return status;
}
