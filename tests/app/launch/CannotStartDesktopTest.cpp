// The built application on a desktop, started by a user who cannot write the home folder: it
// cannot make its folders, and instead of running deaf it says so in a window and ends once the
// window is closed.
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
// A user id with no files of its own here: the home folder is root's and closed to it.
constexpr int kUser = 64026;

class CannotStartDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"setpriv", "xdotool"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // Root writes anywhere: the application runs as a user of its own.
        ASSERT_EQ(::geteuid(), 0u) << "the test makes a home folder another user cannot write";
        ASSERT_EQ(::chmod(m_dir.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_EQ(::chmod(path("home").toLocal8Bit().constData(), 0555), 0);
        for (const char* sub : {"config", "config/Corvelle", "config/Corvelle/Corvelle.json", "runtime"})
            ASSERT_EQ(::chown(path(sub).toLocal8Bit().constData(), kUser, kUser), 0) << sub;
    }
};

TEST_F(CannotStartDesktopTest, AWindowNamesTheFolderAndTheErrorAndClosingItEndsTheProgram)
{
    const QStringList line = {QStringLiteral("--reuid=%1").arg(kUser),
                              QStringLiteral("--regid=%1").arg(kUser),
                              QStringLiteral("--clear-groups"),
                              QStringLiteral("--"),
                              kApp};
    QProcess* app = startApp(QStringLiteral("setpriv"), line, m_env);
    ASSERT_TRUE(app);

    const QString window = waitForWindow(QStringLiteral("--name"), QStringLiteral("^Corvelle$"), 60000);
    ASSERT_FALSE(window.isEmpty()) << "no window: " << appErrors().toStdString();
    screenshot(QStringLiteral("cannot-start.png"));
    EXPECT_EQ(app->state(), QProcess::Running) << "it waits for the user to read it";
    EXPECT_TRUE(
        appErrors().contains(QStringLiteral("Corvelle: cannot start: its folders could not be made: cannot create ")
                             + path("home") + QStringLiteral("/.corvelle: Permission denied")));
    // A window as large as the message it holds, not the panel.
    EXPECT_LT(geometry(window).height(), 400);

    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(app->waitForFinished(30000)) << "the program runs on after its window closed";
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app->exitCode(), 2);
}

} // namespace
