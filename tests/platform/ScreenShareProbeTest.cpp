#include "platform/ScreenShareProbe.h"

#include "support/XDesktop.h"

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

TEST(ScreenShareProbe, DISABLED_PrintWindowNamesAsChild)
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
    CORVELLE_REQUIRE_PROGRAMS("xmessage");
    const QString xmessage = QStandardPaths::findExecutable(QStringLiteral("xmessage"));
    corvelle::testing::XDesktop desktop;
    if (!desktop.start({}))
        CORVELLE_NO_DESKTOP() << desktop.error().toStdString();
    ASSERT_TRUE(desktop.startProgram(
        xmessage, {QStringLiteral("-title"), QStringLiteral("Zoom Share Toolbar"), QStringLiteral("hi")}));

    QProcessEnvironment environment = desktop.environment();
    environment.insert(QString::fromUtf8(kChildVariable), QStringLiteral("1"));
    QString output;
    QDeadlineTimer shown(15000);
    while (!shown.hasExpired()) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ScreenShareProbe.DISABLED_PrintWindowNamesAsChild")});
        ASSERT_TRUE(child.waitForFinished(20000));
        output = QString::fromUtf8(child.readAllStandardOutput());
        ASSERT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        if (output.contains(QStringLiteral("window:Zoom Share Toolbar\n")))
            break;
        QThread::msleep(200);
    }
    EXPECT_TRUE(output.contains(QStringLiteral("window:Zoom Share Toolbar\n"))) << output.toStdString();
}
