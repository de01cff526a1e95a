#pragma once

#include "core/base/Json.h"
#include "support/PanelGeometryLog.h"
#include "support/StallLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvelle::testing
{

/// "x,y wxh", for failure messages.
inline std::string describe(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
           + std::to_string(r.height());
}

/// A fixture for tests of the built application on a private desktop with a window manager: a
/// temporary folder as its sandbox, the environment that starts it there, and the questions the
/// tests ask of the desktop.
class AppDesktopTest : public ::testing::Test
{
protected:
    /// Starts the desktop when every one of `tools` is installed (the test fails otherwise, naming
    /// what is missing; see CORVELLE_NO_DESKTOP) and prepares `m_env` with `settingsJson` as the
    /// stored settings. Call it from SetUp and return when the test was skipped or failed.
    void startDesktop(std::initializer_list<const char*> tools,
                      const QByteArray& settingsJson,
                      int width = 1280,
                      int height = 800)
    {
        ASSERT_TRUE(m_dir.isValid());
        if (const QString missing = missingProgram(tools); !missing.isEmpty())
            CORVELLE_NO_DESKTOP() << "needs " << missing.toStdString() << ", which is not installed";
        if (!m_desktop.start({.windowManager = true, .width = width, .height = height}))
            CORVELLE_NO_DESKTOP() << m_desktop.error().toStdString();
        m_env = m_desktop.appEnvironment(m_dir.path(), settingsJson);
        ASSERT_FALSE(m_env.isEmpty());
        // Every application a desktop test starts watches its GUI thread; `expectNoStallOver`
        // (at the latest in TearDown) reads what it found.
        m_env.insert(QStringLiteral("CORVELLE_STALL_MS"), QString::number(kStallLogMs));
        m_env.insert(QStringLiteral("CORVELLE_STALL_LOG"), stallLog());
    }

    /// Every test on a desktop fails on a GUI-thread stall of the applications it started.
    void TearDown() override
    {
        expectNoStallOver(m_stallLimitMs);
    }

    /// Stalls shorter than this are not logged.
    static constexpr int kStallLogMs = 50;
    /// The longest GUI-thread stall a desktop test accepts, counted without the time the thread
    /// waited for a CPU (two loaded cores are shared with Xvfb, the window manager, the test and
    /// other tests; that wait is the machine's, not the application's). 100 ms in a plain build.
    /// AddressSanitizer makes the same code two to three times slower, and what is left after
    /// the CPU wait still holds the thread's waits for a starved X server and for memory: with
    /// the whole suite in parallel the panel's first paints measured up to 430 ms there. So under
    /// the sanitizer it is 1,000 ms: still below the seconds a file, process or X scan on the GUI
    /// thread costs, which is what the check is for. ThreadSanitizer slows it five to fifteen
    /// times: the same 1,000 ms there would measure the instrumentation, so its limit is 3,000 ms.
    /// An unoptimised build without a sanitizer runs the same code about twice as slowly as an
    /// optimised one: 200 ms. Each is the limit on a machine no busier than its cores; see
    /// `loadFactor` for a busier one.
#if defined(__SANITIZE_THREAD__)
    static constexpr int kStallLimitMs = 3000;
#elif defined(__SANITIZE_ADDRESS__)
    static constexpr int kStallLimitMs = 1000;
#elif !defined(__OPTIMIZE__)
    static constexpr int kStallLimitMs = 200;
#else
    static constexpr int kStallLimitMs = 100;
#endif

    /// How many times busier than its cores the machine was over the last minute, at least 1.
    /// The run-queue wait taken off each stall is the thread's own; on a machine running more
    /// than it has cores for, the X server and window manager the GUI thread asks, and the
    /// memory it touches, wait too, and that time is in what is left: the limit grows with it.
    static double loadFactor()
    {
        double load = 0;
        const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (::getloadavg(&load, 1) != 1 || cores <= 0)
            return 1.0;
        return std::max(1.0, load / double(cores));
    }

    QString stallLog() const
    {
        return m_dir.filePath(QStringLiteral("stalls.log"));
    }
    /// The stalls the applications logged so far.
    std::vector<LoggedStall> stalls() const
    {
        return readStallLog(stallLog());
    }
    /// Fails the test for each stall logged since the last check whose own time (its lateness
    /// less its wait for a CPU) passes `limitMs`, saying what ran in it.
    void expectNoStallOver(int limitMs = kStallLimitMs)
    {
        const double factor = loadFactor();
        const int scaledMs = int(limitMs * factor);
        const auto found = stalls();
        for (size_t i = m_stallsChecked; i < found.size(); ++i) {
            const LoggedStall& stall = found[i];
            // All of them in the test's output, to judge the limit by.
            std::printf("GUI-thread stall: %d ms late, %s ms of it waiting for a CPU, %d ms its own, in %s\n",
                        stall.lateMs,
                        stall.runQueueMs ? std::to_string(*stall.runQueueMs).c_str() : "?",
                        stall.ownMs,
                        qPrintable(stall.what));
            EXPECT_LE(stall.ownMs, scaledMs)
                << "the GUI thread stalled " << stall.lateMs << " ms ("
                << (stall.runQueueMs ? std::to_string(*stall.runQueueMs) : std::string("?"))
                << " ms of it waiting for a CPU) in " << stall.what.toStdString() << "; the limit is " << limitMs
                << " ms times " << factor << " for the machine's load";
        }
        m_stallsChecked = found.size();
    }

    /// Runs the `corvelle` client with `arguments` in the application's environment and gives
    /// its exit code, or -1 when it did not end within `timeoutMs` (it is ended then); `out` gets
    /// what it printed.
    int client(const QStringList& arguments, QString* out = nullptr, int timeoutMs = 60000) const
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle"), arguments);
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    /// Starts the real hook as Claude Code would for a permission request of `session` to run
    /// `command` in the test's home folder; it waits for the application's answer and prints it.
    QProcess* askToRun(const std::string& session, const std::string& command)
    {
        QProcess* hook = m_desktop.startProgram(QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook"),
                                                {QStringLiteral("--source"), QStringLiteral("claude")},
                                                m_env);
        if (!hook)
            return nullptr;
        const Json event = {{"session_id", session},
                            {"hook_event_name", "PermissionRequest"},
                            {"cwd", path("home").toStdString()},
                            {"tool_name", "Bash"},
                            {"tool_input", {{"command", command}}}};
        hook->write(QByteArray::fromStdString(dumpJson(event)));
        hook->waitForBytesWritten(10000);
        hook->closeWriteChannel();
        return hook;
    }

    /// The first visible window `xdotool search` finds by `option` ("--name", "--class") and
    /// `pattern`; empty when there is none.
    QString firstWindow(const QString& option, const QString& pattern) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), option, pattern})
            .section(QLatin1Char('\n'), 0, 0);
    }
    /// The same, once it shows; empty when it did not within `timeoutMs`.
    QString waitForWindow(const QString& option, const QString& pattern, int timeoutMs) const
    {
        QString window;
        XDesktop::waitFor(
            [&] {
                window = firstWindow(option, pattern);
                return !window.isEmpty();
            },
            timeoutMs);
        return window;
    }
    /// How long a program started by a test may take to show its first window or socket: a limit
    /// only a hang reaches (a sanitizer build starting on a starved machine took over 30 s).
    static constexpr int kStartMs = 120000;
    /// The panel window once the application shows it; empty when it did not within `timeoutMs`.
    QString panelWindow(int timeoutMs = kStartMs) const
    {
        return waitForWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle$"), timeoutMs);
    }

    /// Starts `program` (the application) with its standard error in a file of the test's
    /// folder, which `appErrors` reads. A test reads a pipe only while it waits on it, and the
    /// panel's geometry log fills one within a second of animation: the application's next
    /// write would then hold its GUI thread until the test came back to read.
    QProcess* startApp(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        return m_desktop.startProgram(program, arguments, environment, path("app-stderr.log"));
    }
    /// What the applications started by `startApp` wrote to standard error since the last call.
    QString appErrors()
    {
        QFile file(path("app-stderr.log"));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_appErrorsRead))
            return {};
        const QByteArray added = file.readAll();
        // Only whole lines: the application may be in the middle of one.
        const qsizetype end = added.lastIndexOf('\n') + 1;
        m_appErrorsRead += end;
        return QString::fromUtf8(added.left(end));
    }

    QString path(const char* name) const
    {
        return m_dir.filePath(QString::fromUtf8(name));
    }
    QString xdotool(const QStringList& arguments) const
    {
        return m_desktop.run(QStringLiteral("xdotool"), arguments).trimmed();
    }
    QRect geometry(const QString& window) const
    {
        return m_desktop.windowGeometry(window);
    }
    /// The window's rectangle once it has stood still for 200 ms (empty when it did not within
    /// 30 s): a window the window manager or an animation still moves is never measured.
    QRect settledGeometry(const QString& window) const
    {
        QRect now;
        XDesktop::waitFor(
            [&] {
                const QRect first = geometry(window);
                QThread::msleep(200);
                now = geometry(window);
                return !now.isEmpty() && now == first;
            },
            30000);
        return now;
    }

    /// A screenshot of the whole screen, kept in the test's folder (and copied to
    /// $CORVELLE_SCREENSHOT_DIR when set, for a person to look at).
    void screenshot(const QString& name) const
    {
        const QString file = m_dir.filePath(name);
        EXPECT_TRUE(m_desktop.screenshot(file)) << name.toStdString();
        EXPECT_GT(QFileInfo(file).size(), 0) << name.toStdString();
        const QString keep = qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            QFile::remove(keep + QLatin1Char('/') + name);
            QFile::copy(file, keep + QLatin1Char('/') + name);
        }
    }

    QTemporaryDir m_dir;
    XDesktop m_desktop;
    QProcessEnvironment m_env;
    /// The limit TearDown checks with; a test whose known stall is longer says so and sets it.
    int m_stallLimitMs = kStallLimitMs;

private:
    size_t m_stallsChecked = 0;
    qint64 m_appErrorsRead = 0;
};

} // namespace corvelle::testing
