#include "platform/ScreenShareProbe.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>
#include <cstdlib>

using namespace corvelle;

namespace
{

// Set for the copy of this program that runs on a real X server and prints what the probe sees.
const char* const kChildVariable = "CORVELLE_WINDOW_NAMES_CHILD";

class Process
{
public:
    ~Process()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    QProcess process;
};

} // namespace

TEST(ScreenShareProbe, WithoutAnXConnectionThereIsNoWindowList)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    // The tests run on the offscreen platform, where no window system can be asked.
    const SystemScreenShareProbe probe;
    EXPECT_FALSE(probe.sessionReportsSharing());
    EXPECT_EQ(probe.onScreenWindowNames(), std::nullopt);
}

TEST(ScreenShareProbe, PrintWindowNamesAsChild)
{
    if (!std::getenv(kChildVariable))
        GTEST_SKIP() << "runs only inside ListsNamedWindowsOnX11";
    const auto names = SystemScreenShareProbe().onScreenWindowNames();
    ASSERT_TRUE(names.has_value());
    for (const auto& name : *names)
        std::printf("window:%s\n", name.c_str());
    std::fflush(stdout);
}

TEST(ScreenShareProbe, ListsNamedWindowsOnX11)
{
    if (std::getenv(kChildVariable))
        GTEST_SKIP();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xmessage = QStandardPaths::findExecutable(QStringLiteral("xmessage"));
    if (xvfb.isEmpty() || xmessage.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xmessage (packages xvfb and x11-utils)";

    Process server;
    server.process.start(xvfb,
                         {QStringLiteral("-displayfd"),
                          QStringLiteral("1"),
                          QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"),
                          QStringLiteral("-screen"),
                          QStringLiteral("0"),
                          QStringLiteral("640x480x24")});
    QDeadlineTimer started(10000);
    while (!server.process.canReadLine() && !started.hasExpired())
        server.process.waitForReadyRead(100);
    const QString display = QStringLiteral(":") + QString::fromUtf8(server.process.readLine()).trimmed();
    ASSERT_GT(display.size(), 1) << "Xvfb did not report its display";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    // An X11 program without a session bus would start one of its own that outlives the test.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));

    Process window;
    window.process.setProcessEnvironment(environment);
    window.process.start(xmessage,
                         {QStringLiteral("-title"), QStringLiteral("Zoom Share Toolbar"), QStringLiteral("hi")});
    ASSERT_TRUE(window.process.waitForStarted(5000));

    environment.insert(QString::fromUtf8(kChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QString output;
    QDeadlineTimer shown(15000);
    while (!shown.hasExpired()) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ScreenShareProbe.PrintWindowNamesAsChild")});
        ASSERT_TRUE(child.waitForFinished(20000));
        output = QString::fromUtf8(child.readAllStandardOutput());
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        if (output.contains(QStringLiteral("window:Zoom Share Toolbar\n")))
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(output.contains(QStringLiteral("window:Zoom Share Toolbar\n"))) << output.toStdString();
}
