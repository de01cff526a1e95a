#include "app/kit/GalleryExport.h"
#include "app/kit/WheelGuard.h"
#include "app/launch/AppDelegate.h"
#include "app/launch/ButtonGeometryLog.h"
#include "app/launch/DrawingThreads.h"
#include "app/launch/QuitFileWork.h"
#include "app/launch/QuitSignals.h"
#include "app/launch/SingleInstance.h"
#include "app/launch/StallDetector.h"
#include "app/services/FileThreads.h"
#include "app/shell/MessageBoxAlerts.h"
#include "core/base/Log.h"
#include "core/base/OpenFileLimit.h"
#include "core/terminal/ProcessRunner.h"

#include <QApplication>
#include <QGuiApplication>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{

// Draws the style gallery into a file and nothing else: no window, no delegate, no claim on the
// running instance, so it can run beside the application or on a machine without a display.
int exportStyleGallery(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const auto error = corvelle::exportInterfaceStyleGallery(QString::fromLocal8Bit(argv[2]));
    if (!error)
        return 0;
    std::fputs(("Could not export style gallery: " + error->toLocal8Bit() + "\n").constData(), stderr);
    return 1;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Nothing shown on these platforms is seen: a window would wait for a click that never comes.
bool noScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// The exit status of an application that could not make its folders or its socket.
constexpr int kCannotStart = 2;

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--export-style-gallery") == 0)
        return exportStyleGallery(argc, argv);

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
    // The switches set here are this process's own; the programs it starts get the user's.
    std::vector<std::string> ownSwitches;
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        ownSwitches.emplace_back("QT_QPA_PLATFORM");
    }
    // Under X11 the panel's pictures go to the server in the request stream rather than through a
    // shared-memory segment. With shared memory, every time the panel grows for a card the GUI
    // thread waits on the server (the old segment detached, a larger one made and attached, then
    // a sync before drawing), and that wait lasts as long as the server is busy, compositing the
    // translucent panel among other things. The copy through the socket costs the same on
    // measurement, and nothing waits.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
        ownSwitches.emplace_back("QT_XCB_NO_MITSHM");
    }
    corvelle::ProcessRunner::withholdFromChildren(std::move(ownSwitches));

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvelle"));
    // Only quitting ends the application; it has no main window whose closing would.
    QApplication::setQuitOnLastWindowClosed(false);
    // Before any window is made: in every window the wheel scrolls, and sets a control's value
    // only once the user gave that control the keyboard.
    corvelle::WheelGuard::install();
    if (headless)
        corvelle::logLine("no display found; running without the panel");
    // Before any request is taken: a drawing that waits for a thread that never starts would hold
    // every waiting request with it.
    if (!corvelle::startDrawingThreads(std::chrono::seconds(10))) {
        corvelle::logLine("could not start the drawing threads (the limit on processes is reached?); stopping");
        // Not a normal return: Qt's thread pool would wait at exit for the thread that never started.
        std::fflush(nullptr);
        ::_exit(1);
    }
    corvelle::MessageBoxAlerts alerts;
    corvelle::AlertPresenter::setShared(&alerts);

    auto delegate = std::make_unique<corvelle::AppDelegate>();
    corvelle::QuitSignals quitSignals;
    // Asked by the system (a service manager, the session's end, a closed terminal): the quit
    // asks the user nothing.
    QObject::connect(&quitSignals, &corvelle::QuitSignals::received, &app, [&delegate] {
        delegate->quitAskedBySystem();
        QCoreApplication::quit();
    });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, delegate.get(), [&delegate](QSessionManager&) {
        delegate->quitAskedBySystem();
    });
#endif
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, delegate.get(), [&delegate] { delegate->applicationWillTerminate(); });
    std::unique_ptr<corvelle::StallDetector> stalls;
    const auto geometryLog = corvelle::ButtonGeometryLog::startFromEnvironment();
    QTimer::singleShot(0, delegate.get(), [&delegate, &stalls] {
        if (!delegate->startupProblem())
            delegate->applicationDidFinishLaunching();
        // Without its folders or its socket no agent would ever reach it: say so where the user
        // looks and end, rather than run on looking normal.
        if (const auto& problem = delegate->startupProblem()) {
            corvelle::logLine("cannot start: " + *problem);
            if (!noScreen())
                (void)corvelle::AlertPresenter::shared().present(corvelle::AppDelegate::cannotStartAlert(*problem));
            QCoreApplication::exit(kCannotStart);
            return;
        }
        // Measured from the end of launch: launch builds every view once and is not a stall.
        stalls = corvelle::StallDetector::startFromEnvironment();
    });

    const int status = QApplication::exec();
    stalls.reset();
    // A file task still running must not run into the objects that go next.
    corvelle::endFileWork(corvelle::FileThreads::shared(), corvelle::FileThreads::kQuitWait, status);
    delegate.reset();
    corvelle::AlertPresenter::setShared(nullptr);
    return status;
}
