#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <initializer_list>
#include <memory>
#include <vector>

namespace corvelle::testing
{

/// Whether a test may be skipped because its desktop cannot be set up (a program it needs is
/// missing, or the X server or window manager does not come up). Only where
/// CORVELLE_ALLOW_NO_DESKTOP=1 says so, for a machine that cannot give tests a display: anywhere
/// else such a test did not run, and that is a failure, never a pass.
inline bool noDesktopAllowed()
{
    return qEnvironmentVariable("CORVELLE_ALLOW_NO_DESKTOP") == QLatin1String("1");
}

/// The name of the first of `programs` that is not installed; empty when all are.
inline QString missingProgram(std::initializer_list<const char*> programs)
{
    for (const char* program : programs)
        if (QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty())
            return QString::fromUtf8(program);
    return {};
}

} // namespace corvelle::testing

/// Ends the test because its desktop cannot be set up, saying why: a failure, or a skip where
/// `noDesktopAllowed()`. Streams like GTEST_FAIL: `CORVELLE_NO_DESKTOP() << desktop.error()`.
#define CORVELLE_NO_DESKTOP()                                                                                          \
    return GTEST_MESSAGE_AT_(__FILE__,                                                                                 \
                             __LINE__,                                                                                 \
                             ::corvelle::testing::noDesktopAllowed()                                                   \
                                 ? "Skipped, no desktop (CORVELLE_ALLOW_NO_DESKTOP=1)"                                 \
                                 : "Failed: the desktop could not be set up",                                          \
                             ::corvelle::testing::noDesktopAllowed() ? ::testing::TestPartResult::kSkip                \
                                                                     : ::testing::TestPartResult::kFatalFailure)

/// Ends the test when one of `programs` is missing, naming it (see CORVELLE_NO_DESKTOP).
#define CORVELLE_REQUIRE_PROGRAMS(...)                                                                                 \
    GTEST_AMBIGUOUS_ELSE_BLOCKER_                                                                                      \
    if (const QString corvelleMissing = ::corvelle::testing::missingProgram({__VA_ARGS__});                            \
        !corvelleMissing.isEmpty())                                                                                    \
    CORVELLE_NO_DESKTOP() << "needs " << corvelleMissing.toStdString() << ", which is not installed"

namespace corvelle::testing
{

/// A private X desktop for one test: an Xvfb server on a display of its own (so tests run in
/// parallel), optionally with the openbox window manager, and the environment that puts
/// programs on it. Everything started through it ends with it.
///
///     XDesktop desktop;
///     if (!desktop.start({.windowManager = true}))
///         CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
///     desktop.startProgram("xterm", {...});
class XDesktop
{
public:
    struct Options
    {
        bool windowManager = false;
        int width = 1280;
        int height = 800;
    };

    XDesktop() = default;
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;
    ~XDesktop()
    {
        stopAll();
    }

    /// More arguments for the next `start`'s Xvfb ("-extension", "RECORD" leaves that extension out).
    void setServerArguments(const QStringList& arguments)
    {
        m_serverArguments = arguments;
    }

    /// Starts the server (and the window manager). False, with error() saying why, when a
    /// needed program is missing or the server or the window manager does not come up; a desktop
    /// that does not come up is made anew once before that.
    bool start(const Options& options)
    {
        const QString missing =
            options.windowManager ? missingProgram({"Xvfb", "xprop", "openbox"}) : missingProgram({"Xvfb", "xprop"});
        if (!missing.isEmpty())
            return fail(QStringLiteral("needs %1, which is not installed").arg(missing));
        if (startOnce(options))
            return true;
        const QString first = m_error;
        stopAll();
        if (startOnce(options))
            return true;
        m_error = QStringLiteral("twice: ") + m_error + QStringLiteral("; the first time: ") + first;
        return false;
    }

private:
    bool startOnce(const Options& options)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        m_server = std::make_unique<QProcess>();
        m_server->setProcessChannelMode(QProcess::SeparateChannels);
        // Into a file: a pipe nobody reads between the test's waits would, once full, stop the
        // server at its next message (xkbcomp's warnings at each keyboard change fill one).
        m_server->setStandardErrorFile(m_frameDir.filePath(QStringLiteral("Xvfb.err")), QIODevice::Append);
        QStringList arguments{QStringLiteral("-displayfd"),
                              QStringLiteral("1"),
                              QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"),
                              // By default the server resets whenever its last client leaves: the
                              // probe below leaves, and a client that connects during the reset
                              // (openbox, seen under load) is turned away and ends.
                              QStringLiteral("-noreset"),
                              QStringLiteral("-screen"),
                              QStringLiteral("0"),
                              QStringLiteral("%1x%2x24").arg(options.width).arg(options.height),
                              // The screen in a file, for screenshots that ask nothing of the server.
                              QStringLiteral("-fbdir"),
                              m_frameDir.path()};
        arguments += m_serverArguments;
        m_server->start(xvfb, arguments);
        // Like the window manager's below, the waits for the server end on what it does; their
        // bound is only for a server that hangs.
        QDeadlineTimer started(kHangMs);
        while (!m_server->canReadLine() && !started.hasExpired() && m_server->state() != QProcess::NotRunning)
            m_server->waitForReadyRead(100);
        const QString number = QString::fromUtf8(m_server->readLine()).trimmed();
        if (number.isEmpty())
            return fail(QStringLiteral("Xvfb did not report its display: %1")
                            .arg(serverEnded() ? QStringLiteral("it ended")
                                               : QStringLiteral("still silent after %1 s").arg(kHangMs / 1000))
                        + serverErrors());
        m_display = QStringLiteral(":") + number;

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), m_display);
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An X11 program without a session bus would start one of its own that outlives the test.
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        // On a loaded machine the first program started right after Xvfb named its display could
        // not open it: wait until a client gets an answer. xprop says something of the property
        // ("not found" included) only once it is connected.
        QDeadlineTimer answering(kHangMs);
        while (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")}).isEmpty()) {
            if (serverEnded() || answering.hasExpired())
                return fail(QStringLiteral("Xvfb did not answer on %1: %2")
                                .arg(m_display,
                                     serverEnded() ? QStringLiteral("it ended")
                                                   : QStringLiteral("still silent after %1 s").arg(kHangMs / 1000))
                            + serverErrors());
            m_server->waitForFinished(100);
        }

        if (options.windowManager) {
            // openbox prints its messages ("Failed to open the display …") on standard output.
            const QString wmErrors = m_frameDir.filePath(QStringLiteral("openbox.err"));
            QProcess* wm =
                startProgram(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, {}, wmErrors, wmErrors);
            if (!wm)
                return false;
            // openbox announces itself through _NET_SUPPORTING_WM_CHECK on the root window. Its
            // start costs some 0.7 s of CPU (most of it loading and linking its libraries, then
            // fonts and cursors), so on a machine busy with other builds and desktops it takes
            // many seconds: measured 3 to 13 s with 32 started at once beside a build. The wait
            // therefore ends on what openbox does (it takes the screen, or it ends and says
            // why); the bound is only for an openbox that hangs.
            QDeadlineTimer managed(kHangMs);
            while (true) {
                if (run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                        .contains(QStringLiteral("window id")))
                    return true;
                if (wm->state() == QProcess::NotRunning || serverEnded() || managed.hasExpired())
                    break;
                wm->waitForFinished(100);
            }
            QFile errors(wmErrors);
            errors.open(QIODevice::ReadOnly);
            QString what;
            if (serverEnded())
                what = QStringLiteral("Xvfb ended") + serverErrors();
            else if (wm->state() == QProcess::NotRunning && wm->exitStatus() == QProcess::CrashExit)
                what = QStringLiteral("openbox was ended by signal %1").arg(wm->exitCode());
            else if (wm->state() == QProcess::NotRunning)
                what = QStringLiteral("openbox ended with status %1").arg(wm->exitCode());
            else
                what = QStringLiteral("openbox still runs after %1 s").arg(kHangMs / 1000);
            return fail(QStringLiteral("openbox did not take the screen of %1: %2; openbox printed: %3")
                            .arg(m_display, what, QString::fromUtf8(errors.readAll()).trimmed()));
        }
        return true;
    }

    /// Ends every program and the server, so that the desktop can be made anew.
    void stopAll()
    {
        // Programs first, the server last, so nothing complains about a vanished display.
        for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
            stop(**it);
        m_programs.clear();
        if (m_server)
            stop(*m_server);
        m_server.reset();
        m_display.clear();
    }

    bool serverEnded() const
    {
        return m_server->state() == QProcess::NotRunning;
    }
    /// What the server printed, for a failure message.
    QString serverErrors() const
    {
        QFile file(m_frameDir.filePath(QStringLiteral("Xvfb.err")));
        const QString printed =
            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        return printed.isEmpty() ? QString() : QStringLiteral("; Xvfb printed: ") + printed;
    }

    /// How long the server or openbox may run without doing what is waited for before it
    /// counts as hung.
    static constexpr int kHangMs = 90000;

public:
    QString display() const
    {
        return m_display;
    }
    QString error() const
    {
        return m_error;
    }
    /// The environment for programs on this desktop (DISPLAY set, QT_QPA_PLATFORM=xcb).
    QProcessEnvironment environment() const
    {
        return m_environment;
    }

    /// Starts a program on this desktop; it is ended when the desktop ends. Null when it did not
    /// start. With `errorFile`, its standard error is added to that file instead of a pipe; with
    /// `outputFile`, its standard output to that one.
    QProcess* startProgram(const QString& program,
                           const QStringList& arguments,
                           const QProcessEnvironment& environment = QProcessEnvironment(),
                           const QString& errorFile = QString(),
                           const QString& outputFile = QString())
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment.isEmpty() ? m_environment : environment);
        if (!errorFile.isEmpty())
            process->setStandardErrorFile(errorFile, QIODevice::Append);
        if (!outputFile.isEmpty())
            process->setStandardOutputFile(outputFile, QIODevice::Append);
        process->start(program, arguments);
        if (!process->waitForStarted(10000)) {
            fail(program + QStringLiteral(" did not start"));
            return nullptr;
        }
        m_programs.push_back(std::move(process));
        return m_programs.back().get();
    }

    /// Writes the whole screen to `file` (PNG). Read from the server's screen file rather than
    /// through X: a screenshot program grabs the server while it reads the screen, and every
    /// client waiting on a reply then stalls for as long as that takes on a loaded machine.
    bool screenshot(const QString& file) const
    {
        QProcess convert;
        convert.start(QStringLiteral("convert"),
                      {QStringLiteral("xwd:") + m_frameDir.filePath(QStringLiteral("Xvfb_screen0")), file});
        return convert.waitForFinished(20000) && convert.exitStatus() == QProcess::NormalExit
               && convert.exitCode() == 0;
    }

    /// How long a short program may run before it counts as hung: on a loaded machine an
    /// xdotool click waits its turn for a CPU and for the X server, and one killed early would
    /// be a click lost without a word.
    static constexpr int kProgramHangMs = 60000;

    /// Runs a short program (xprop, xdotool, import …) on this desktop and gives its output. One
    /// that does not end within `timeoutMs` is killed and fails the test, named with its
    /// arguments; so does a pointer or key action of xdotool that did not succeed (a search that
    /// finds nothing is an answer, not a failure).
    QString run(const QString& program, const QStringList& arguments, int timeoutMs = kProgramHangMs) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        const auto named = [&] {
            return (program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '))).toStdString();
        };
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            ADD_FAILURE() << named() << " did not end within " << timeoutMs / 1000.0 << " s on "
                          << m_display.toStdString() << " and was killed";
            return {};
        }
        if (isInputAction(program, arguments)
            && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
            ADD_FAILURE() << named() << " failed on " << m_display.toStdString() << " with status "
                          << process.exitCode() << ": " << process.readAllStandardError().trimmed().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    /// A window's frame as xdotool reports it ("Position: 540,0 (screen: 0)" and
    /// "Geometry: 200x32"); empty when xdotool says nothing about it.
    QRect windowGeometry(const QString& window) const
    {
        const QString text = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
        const auto position = QRegularExpression(QStringLiteral("Position: (-?\\d+),(-?\\d+)")).match(text);
        const auto size = QRegularExpression(QStringLiteral("Geometry: (\\d+)x(\\d+)")).match(text);
        if (!position.hasMatch() || !size.hasMatch())
            return {};
        return QRect(position.captured(1).toInt(),
                     position.captured(2).toInt(),
                     size.captured(1).toInt(),
                     size.captured(2).toInt());
    }

    /// The environment in which the built application runs on this desktop without touching the
    /// user's own files: HOME, the settings folder, the runtime folder (0700) and the socket all
    /// inside `folder`, and a settings file holding `settingsJson` (for example one that marks the
    /// setup guide as seen, whose window would otherwise come first). Empty when the settings
    /// file cannot be written.
    QProcessEnvironment appEnvironment(const QString& folder, const QByteArray& settingsJson) const
    {
        const QDir base(folder);
        for (const char* sub : {"home", "config/Corvelle", "runtime"})
            base.mkpath(QString::fromUtf8(sub));
        QFile::setPermissions(base.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile settings(base.filePath(QStringLiteral("config/Corvelle/Corvelle.json")));
        if (!settings.open(QIODevice::WriteOnly) || settings.write(settingsJson) != settingsJson.size())
            return {};
        settings.close();
        QProcessEnvironment environment = m_environment;
        environment.insert(QStringLiteral("HOME"), base.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("CORVELLE_SOCKET"), base.filePath(QStringLiteral("corvelle.sock")));
        return environment;
    }

    /// Waits until `check` holds, spinning for up to `timeoutMs`.
    template <typename Check> static bool waitFor(Check check, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (check())
                return true;
            QThread::msleep(50);
        }
        return check();
    }

private:
    /// Whether `arguments` make xdotool press, move or type: what a test does as the user, which
    /// must not go missing.
    static bool isInputAction(const QString& program, const QStringList& arguments)
    {
        static const QStringList actions = {QStringLiteral("click"),
                                            QStringLiteral("key"),
                                            QStringLiteral("keydown"),
                                            QStringLiteral("keyup"),
                                            QStringLiteral("mousemove"),
                                            QStringLiteral("mousedown"),
                                            QStringLiteral("mouseup"),
                                            QStringLiteral("type")};
        return program == QLatin1String("xdotool") && !arguments.isEmpty() && actions.contains(arguments.front());
    }
    QStringList m_serverArguments;
    bool fail(const QString& message)
    {
        m_error = message;
        return false;
    }
    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QTemporaryDir m_frameDir;
    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QProcessEnvironment m_environment;
    QString m_display;
    QString m_error;
};

} // namespace corvelle::testing
