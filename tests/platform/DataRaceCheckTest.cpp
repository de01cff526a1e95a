// The data-race check sees a Qt value raced inside an object of ours: one thread reads a QString
// member (inline code, compiled into this program) while another assigns it (out of line, in
// QtCore, which is not built for the check). Our rule that a Qt value crosses threads only as a
// copy is checked by nothing if this goes unreported. Only a build with ThreadSanitizer can
// tell, so the test exists only there; the race runs in a child copy of this program, whose end
// at the report is what the test looks for.
#if defined(__SANITIZE_THREAD__)

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{

constexpr const char* kChild = "DataRaceCheck.DISABLED_ReadsAQStringMemberWhileAnotherThreadAssignsIt";

struct Named
{
    QString name = QStringLiteral("first");
};

// Starts a short program from this thread and waits for it, as the application does for a hook
// or a terminal command. Called while another thread of this process runs.
void runAProgram()
{
    QProcess program;
    program.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    ASSERT_TRUE(program.waitForFinished(180000));
    ASSERT_EQ(program.exitCode(), 0);
}

// Runs the named test of this program in a child copy of it and returns what it wrote to its
// standard error; `exitCode` is set to how it ended.
QString runChild(const QString& test, int& exitCode)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    EXPECT_TRUE(child.waitForFinished(180000));
    exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromUtf8(child.readAllStandardError());
}

} // namespace

// The planted race, run only as the child of the test below.
TEST(DataRaceCheck, DISABLED_ReadsAQStringMemberWhileAnotherThreadAssignsIt)
{
    Named named;
    std::atomic<bool> started{false};
    int digits = 0;
    std::thread reader([&] {
        started = true;
        for (int i = 0; i < 200000; ++i)
            digits += named.name.at(0).isDigit() ? 1 : 0;
    });
    while (!started) {
    }
    for (int i = 0; i < 200000; ++i)
        named.name = QString::number(i) + QStringLiteral(" times");
    reader.join();
    std::printf("%d\n", digits);
}

// A race by a thread that has started a program: the check must still see that thread.
TEST(DataRaceCheck, DISABLED_RacesAfterStartingAProgram)
{
    std::atomic<bool> started{false};
    int count = 0;
    long sum = 0;
    std::thread reader([&] {
        started = true;
        for (int i = 0; i < 200000; ++i)
            sum += count;
    });
    while (!started) {
    }
    runAProgram();
    for (int i = 0; i < 200000; ++i)
        count = i;
    reader.join();
    std::printf("%ld\n", sum);
}

// No race: a thread that has started a program hands a new value over under a lock.
TEST(DataRaceCheck, DISABLED_HandsOverUnderALockAfterStartingAProgram)
{
    std::mutex lock;
    int* handed = nullptr;
    std::atomic<bool> started{false};
    int seen = 0;
    std::thread reader([&] {
        started = true;
        for (;;) {
            const std::lock_guard guard(lock);
            if (handed) {
                seen = *handed;
                return;
            }
        }
    });
    while (!started) {
    }
    runAProgram();
    {
        const std::lock_guard guard(lock);
        handed = new int(42);
    }
    reader.join();
    EXPECT_EQ(seen, 42);
    delete handed;
}

TEST(DataRaceCheck, ReportsAQStringMemberReadOnOneThreadWhileAnotherAssignsIt)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + kChild});
    ASSERT_TRUE(child.waitForFinished(180000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_TRUE(errors.contains(QLatin1String("WARNING: ThreadSanitizer: data race"))
                || errors.contains(QLatin1String("WARNING: ThreadSanitizer: heap-use-after-free")))
        << "TSAN_OPTIONS=" << qgetenv("TSAN_OPTIONS").toStdString() << "\n"
        << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("ReadsAQStringMemberWhileAnotherThreadAssignsIt")))
        << errors.toStdString();
}

// The threads of the application start programs all the time. The check must go on seeing such a
// thread as it is: a race it takes part in reported, a hand-off it orders by a lock not.
TEST(DataRaceCheck, AThreadThatStartedAProgramIsCheckedAsBefore)
{
    struct Case
    {
        const char* test;
        bool raced;
    };
    const Case cases[] = {
        {"DataRaceCheck.DISABLED_RacesAfterStartingAProgram", true},
        {"DataRaceCheck.DISABLED_HandsOverUnderALockAfterStartingAProgram", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        int exitCode = 0;
        const QString errors = runChild(QLatin1String(c.test), exitCode);
        const bool reported = errors.contains(QLatin1String("WARNING: ThreadSanitizer:"));
        EXPECT_EQ(reported, c.raced) << errors.toStdString();
        if (c.raced)
            EXPECT_TRUE(errors.contains(QLatin1String("RacesAfterStartingAProgram"))) << errors.toStdString();
        else
            EXPECT_EQ(exitCode, 0) << errors.toStdString();
    }
}

#endif
