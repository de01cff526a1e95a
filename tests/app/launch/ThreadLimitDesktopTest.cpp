// The built application under a limit on processes (RLIMIT_NPROC) reached while agents wait: it
// keeps drawing and answering, and when it quits every waiting hook gives up quietly.
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using corvelle::testing::XDesktop;

namespace
{

// The bundle the build made: the application, its helpers and resources.
const std::filesystem::path kBundle = std::filesystem::path(CORVELLE_MACOS_DIR).parent_path().parent_path();
const QString kApp = QStringLiteral("Contents/MacOS/Corvelle");
const QString kHook = QStringLiteral("Contents/Helpers/corvelle-hook");
const QString kClient = QStringLiteral("Contents/Helpers/corvelle");

constexpr int kWaiting = 200;
// A user id with no process of its own: the limit then counts only what this test starts.
constexpr int kUser = 64023;

// The outermost folder on the way to `path` that `user` (in no group but its own) may not pass
// through; empty when it may reach `path`. The system's temporary folder under a folder only its
// owner may enter (TMPDIR set so) is such a case.
std::string closedTo(const std::string& path, uid_t user)
{
    const auto allows = [user](const struct stat& st) {
        if (st.st_uid == user)
            return (st.st_mode & S_IXUSR) != 0;
        if (st.st_gid == user)
            return (st.st_mode & S_IXGRP) != 0;
        return (st.st_mode & S_IXOTH) != 0;
    };
    std::filesystem::path walked;
    for (const auto& part : std::filesystem::absolute(path)) {
        walked /= part;
        struct stat st;
        if (::stat(walked.c_str(), &st) != 0 || !allows(st))
            return walked.string();
    }
    return {};
}

class ThreadLimitDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"prlimit", "setpriv", "convert"}, "{\"welcomeSeen\": true}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The limit does not bind root: as root, everything runs as a user of its own.
        m_asUser = ::geteuid() == 0;
        if (!m_asUser) {
            m_bundle = QString::fromStdString(kBundle.string());
            return;
        }
        // That user may not enter the folder the build lies in (root's home, where a clone
        // usually is, is closed to others), so the bundle is copied into the test's folder, which
        // is handed to it below with everything in it. A way closed to it would leave the test
        // seeing only that no request arrives.
        const QString folder = QFileInfo(m_dir.path()).absolutePath();
        const std::string closed = closedTo(folder.toStdString(), kUser);
        ASSERT_EQ(closed, "") << "user " << kUser << " cannot reach the temporary folder " << folder.toStdString()
                              << ": " << closed << " is closed to it (set TMPDIR to a folder others may enter)";
        const std::filesystem::path staged = std::filesystem::path(m_dir.path().toStdString()) / kBundle.filename();
        std::error_code error;
        std::filesystem::copy(kBundle,
                              staged,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              error);
        ASSERT_FALSE(error) << "copying " << kBundle << " to " << staged << ": " << error.message();
        m_bundle = QString::fromStdString(staged.string());
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kUser), m_dir.path()});
        ASSERT_TRUE(chown.waitForFinished(60000));
        ASSERT_EQ(chown.exitCode(), 0);
    }

    // A program of the bundle the application runs from.
    QString bundled(const QString& program) const
    {
        return m_bundle + QLatin1Char('/') + program;
    }

    // The command line that runs `program` as the test's user.
    QStringList asUser(const QString& program, const QStringList& arguments = {}) const
    {
        QStringList line;
        if (m_asUser)
            line << QStringLiteral("setpriv") << QStringLiteral("--reuid=%1").arg(kUser)
                 << QStringLiteral("--regid=%1").arg(kUser) << QStringLiteral("--clear-groups") << QStringLiteral("--");
        line << program << arguments;
        return line;
    }

    // Threads of every process of the user that runs the application.
    int userThreads() const
    {
        const uid_t user = m_asUser ? uid_t(kUser) : ::getuid();
        int threads = 0;
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(proc.filePath(pid + QStringLiteral("/status")));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            bool mine = false;
            int count = 0;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Uid:"))
                    mine = line.simplified().split(' ').value(1).toUInt() == user;
                else if (line.startsWith("Threads:"))
                    count = line.simplified().split(' ').value(1).toInt();
            }
            if (mine)
                threads += count;
        }
        return threads;
    }

    // The hook programs the test's user runs.
    int hooksRunning() const
    {
        const uid_t user = m_asUser ? uid_t(kUser) : ::getuid();
        int running = 0;
        const QDir proc(QStringLiteral("/proc"));
        for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile status(proc.filePath(pid + QStringLiteral("/status")));
            if (!status.open(QIODevice::ReadOnly))
                continue;
            bool hook = false;
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Name:"))
                    hook = line.simplified().split(' ').value(1) == "corvelle-hook";
                else if (line.startsWith("Uid:") && hook && line.simplified().split(' ').value(1).toUInt() == user)
                    ++running;
            }
        }
        return running;
    }

    int client(const QStringList& arguments, QString* out = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        const QStringList line = asUser(bundled(kClient), arguments);
        process.start(line.first(), line.mid(1));
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(1000);
            return -1;
        }
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    // The requests the application holds, as its list says.
    int pendingCount()
    {
        QString reply;
        if (client({QStringLiteral("list")}, &reply) != 0)
            return -1;
        const QJsonObject list = QJsonDocument::fromJson(reply.toUtf8()).object();
        return static_cast<int>(list.value(QStringLiteral("pending")).toArray().size())
               + list.value(QStringLiteral("omitted")).toObject().value(QStringLiteral("pending")).toInt();
    }

    bool m_asUser = false;
    QString m_bundle;
};

TEST_F(ThreadLimitDesktopTest, AtTheLimitThePanelStillDrawsAndQuittingHandsEveryRequestBack)
{
    // The limit leaves the application room to start, and the waiting hooks take the rest.
    const int limit = m_asUser ? 150 : userThreads() + 150;
    QStringList line = {QStringLiteral("--nproc=%1:%1").arg(limit), QStringLiteral("--")};
    line << asUser(bundled(kApp));
    QProcessEnvironment env = m_env;
    // The leak check of a sanitizer build runs at exit on a thread of its own, which the limit
    // may refuse while the hooks are still ending; it then fails the exit, whatever the
    // application did.
    const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0") : sanitizer + QStringLiteral(":detect_leaks=0"));
    QProcess* app = m_desktop.startProgram(QStringLiteral("prlimit"), line, env);
    ASSERT_TRUE(app);
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 60000))
        << app->readAllStandardError().toStdString();

    // The agents ask, each through its own hook, and wait.
    const QString out = path("out");
    ASSERT_TRUE(QDir().mkpath(out));
    if (m_asUser)
        ::chown(out.toLocal8Bit().constData(), kUser, kUser);
    const QString script =
        QStringLiteral("i=1; while [ $i -le %1 ]; do\n"
                       "  printf '{\"session_id\":\"limit-%s-wait\",\"hook_event_name\":\"PermissionRequest\","
                       "\"cwd\":\"/tmp\",\"tool_name\":\"Bash\",\"tool_input\":{\"command\":\"make %s\"}}' $i $i"
                       " | '%2' --source claude > '%3'/$i 2>/dev/null &\n"
                       "  i=$((i+1)); done; echo started; wait\n")
            .arg(kWaiting)
            .arg(bundled(kHook), out);
    const QStringList shell = asUser(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QProcess* hooks = m_desktop.startProgram(shell.first(), shell.mid(1), m_env);
    ASSERT_TRUE(hooks);
    // Two hundred processes start and connect: on a busy machine that takes long, so the wait
    // ends on what they do: all are waiting, or every hook started and each one still running is
    // counted (the others gave up, and no more can come). A list the busy application does not
    // answer in time says nothing either way.
    int waiting = 0;
    int running = 0;
    bool started = false;
    QByteArray said;
    ASSERT_TRUE(XDesktop::waitFor(
        [&] {
            said += hooks->readAllStandardOutput();
            started = said.contains("started");
            waiting = pendingCount();
            running = hooksRunning();
            return waiting >= kWaiting || (started && waiting >= 0 && waiting >= running);
        },
        300000))
        << "waiting " << waiting << ", hooks running " << running << (started ? "" : ", not all started");
    ASSERT_GE(waiting, kWaiting) << running << " hooks still run, the others gave up";
    ASSERT_GE(userThreads(), limit) << "the limit is reached: no new thread or process can start";

    // The panel opens over every card and draws; the GUI thread still answers.
    ASSERT_EQ(client({QStringLiteral("open")}), 0);
    screenshot(QStringLiteral("thread-limit-open.png"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(client({QStringLiteral("list")}), 0) << "round " << round;
        QThread::msleep(300);
    }
    EXPECT_EQ(client({QStringLiteral("approve"), QStringLiteral("--session"), QStringLiteral("limit-1-")}), 0);
    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            QFile first(out + QStringLiteral("/1"));
            return first.open(QIODevice::ReadOnly) && first.readAll().contains("allow");
        },
        30000))
        << "the approved hook has its answer";

    // Quitting hands every other request back: each hook ends and prints nothing, so its agent
    // asks in its own terminal.
    app->terminate();
    ASSERT_TRUE(app->waitForFinished(60000)) << "the application quits";
    EXPECT_EQ(app->exitStatus(), QProcess::NormalExit) << app->readAllStandardError().toStdString();
    EXPECT_EQ(app->exitCode(), 0) << app->readAllStandardError().toStdString();
    ASSERT_TRUE(hooks->waitForFinished(60000)) << "every hook ended";
    int silent = 0;
    for (int i = 2; i <= kWaiting; ++i) {
        QFile answer(out + QStringLiteral("/%1").arg(i));
        silent += answer.open(QIODevice::ReadOnly) && answer.readAll().trimmed().isEmpty();
    }
    EXPECT_EQ(silent, kWaiting - 1) << "the hooks left waiting print nothing";
}

} // namespace
