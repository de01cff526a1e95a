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
#include <thread>

namespace
{

constexpr const char* kChild = "DataRaceCheck.DISABLED_ReadsAQStringMemberWhileAnotherThreadAssignsIt";

struct Named
{
    QString name = QStringLiteral("first");
};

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

#endif
