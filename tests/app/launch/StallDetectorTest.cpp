#include "app/launch/StallDetector.h"

#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <optional>
#include <string>

using namespace corvelle;
using namespace std::chrono_literals;

namespace
{

TEST(StallDetectorTest, TurnedOnOnlyByAWholeNumberOfMilliseconds)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> threshold;
        std::optional<int> expected;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"not a number", "fast", std::nullopt},
        {"zero", "0", std::nullopt},
        {"negative", "-20", std::nullopt},
        {"a fraction", "12.5", std::nullopt},
        {"a threshold", "120", 120},
        {"with spaces", " 80 ", 80},
    };
    const corvelle::testing::ScopedEnv log("CORVELLE_STALL_LOG", "/tmp/stalls.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const corvelle::testing::ScopedEnv threshold("CORVELLE_STALL_MS", c.threshold);
        const auto options = StallDetector::optionsFromEnvironment();
        ASSERT_EQ(options.has_value(), c.expected.has_value());
        EXPECT_EQ(StallDetector::startFromEnvironment() != nullptr, c.expected.has_value()) << "off creates nothing";
        if (!options)
            continue;
        EXPECT_EQ(options->threshold, std::chrono::milliseconds(*c.expected));
        EXPECT_EQ(options->logPath, QStringLiteral("/tmp/stalls.log"));
    }
}

// A slot that keeps the GUI thread busy is measured by how late the probe comes, and the line
// names the event it was delivered in.
TEST(StallDetectorTest, AStallOverTheThresholdIsLoggedWithWhatRan)
{
    const corvelle::testing::ScopedTempDir dir("cv-stall");
    const QString logPath = QString::fromStdString((dir.path() / "stalls.log").string());
    StallDetector detector({60ms, logPath});
    QLabel receiver;
    // Let the probe settle into its rhythm first.
    bool settled = false;
    QTimer::singleShot(100, &receiver, [&settled] { settled = true; });
    ASSERT_TRUE(corvelle::testing::spinUntil([&settled] { return settled; }));
    bool stalled = false;
    QMetaObject::invokeMethod(
        &receiver,
        [&stalled] {
            QThread::msleep(400); // a read the GUI thread should never have waited for
            stalled = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(corvelle::testing::spinUntil([&stalled] { return stalled; }));
    QByteArray lines;
    ASSERT_TRUE(corvelle::testing::spinUntil(
        [&] {
            QFile file(logPath);
            if (file.open(QIODevice::ReadOnly))
                lines = file.readAll();
            return lines.contains("QLabel");
        },
        5s))
        << lines.toStdString();
    int longest = 0;
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && fields[1] == "MetaCall to QLabel")
            longest = std::max(longest, fields[0].toInt());
    }
    EXPECT_GE(longest, 300) << lines.toStdString();
    EXPECT_LT(longest, 5000) << lines.toStdString();
    EXPECT_GE(detector.longestStall(), 300ms);
}

} // namespace
