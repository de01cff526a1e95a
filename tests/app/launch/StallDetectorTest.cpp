/*
 * Tests for the stall detector: it is turned on only by a positive whole-millisecond
 * CORVELLE_STALL_MS, `measure` splits how late a probe came into run-queue wait and the thread's
 * own time, and `runQueueWait` parses one line of scheduler statistics. The two live tests run a
 * real detector, make its thread late by blocking, spinning or starving it of a CPU, then read the
 * lines back through readStallLog and check how the lateness was split.
 */
#include "app/launch/StallDetector.h"

#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"
#include "support/StallLog.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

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
    // The log path is set once for every case, so only the threshold decides whether options
    // exist; each case's ScopedEnv restores the threshold when its loop pass ends.
    const corvelle::testing::ScopedEnv log("CORVELLE_STALL_LOG", "/tmp/stalls.log");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const corvelle::testing::ScopedEnv threshold("CORVELLE_STALL_MS", c.threshold);
        const auto options = StallDetector::optionsFromEnvironment();
        ASSERT_EQ(options.has_value(), c.expected.has_value());
        // Both entry points must agree: startFromEnvironment gives null exactly when
        // optionsFromEnvironment gives nothing.
        EXPECT_EQ(StallDetector::startFromEnvironment() != nullptr, c.expected.has_value()) << "off creates nothing";
        if (!options)
            continue;
        EXPECT_EQ(options->threshold, std::chrono::milliseconds(*c.expected));
        EXPECT_EQ(options->logPath, QStringLiteral("/tmp/stalls.log"));
    }
}

TEST(StallDetectorTest, LatenessIsSplitIntoTheWaitForACpuAndTheThreadsOwnTime)
{
    // Samples hold nanoseconds; in each case the first value moves with the clock and the second
    // with the cumulative run-queue wait.
    constexpr qint64 ms = 1000 * 1000; // nanoseconds
    using Sample = StallDetector::Sample;
    struct Case
    {
        const char* name;
        Sample previous;
        Sample now;
        qint64 late;
        std::optional<qint64> runQueue;
        qint64 own;
    } cases[] = {
        {"on time", {1000 * ms, 40 * ms}, {1020 * ms, 41 * ms}, 0, 0, 0},
        {"early", {1000 * ms, 40 * ms}, {1015 * ms, 40 * ms}, 0, 0, 0},
        {"busy, never waiting", {1000 * ms, 40 * ms}, {1320 * ms, 40 * ms}, 300, 0, 300},
        {"starved", {1000 * ms, 40 * ms}, {1320 * ms, 330 * ms}, 300, 290, 10},
        {"busy, then starved", {1000 * ms, 40 * ms}, {1520 * ms, 240 * ms}, 500, 200, 300},
        // Waiting inside the idle part of the period made nothing late.
        {"waiting longer than late", {1000 * ms, 40 * ms}, {1070 * ms, 120 * ms}, 50, 50, 0},
        {"a wait counter going back", {1000 * ms, 40 * ms}, {1220 * ms, 30 * ms}, 200, 0, 200},
        {"no statistics now", {1000 * ms, 40 * ms}, {1320 * ms, std::nullopt}, 300, std::nullopt, 300},
        {"no statistics before", {1000 * ms, std::nullopt}, {1320 * ms, 330 * ms}, 300, std::nullopt, 300},
        {"parts of a millisecond", {0, 0}, {21 * ms + 900'000, 500'000}, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 20 ms is the probe's expected period; only time beyond it counts as late.
        const auto stall = StallDetector::measure(c.previous, c.now, 20ms);
        EXPECT_EQ(stall.lateMs, c.late);
        EXPECT_EQ(stall.runQueueMs, c.runQueue);
        EXPECT_EQ(stall.ownMs, c.own);
    }
}

TEST(StallDetectorTest, TheRunQueueWaitIsReadFromTheSchedulerStatistics)
{
    struct Case
    {
        const char* text;
        std::optional<qint64> wait;
    } cases[] = {
        {"392611656 660436427 112\n", 660436427},
        {"392611656 660436427 112", 660436427},
        {"0 0 0\n", 0},
        {"9223372036854775807 9223372036854775806 1\n", 9223372036854775806},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"392611656 660436427\n", std::nullopt},
        {"392611656 -660436427 112\n", std::nullopt},
        {"392611656 66043642x 112\n", std::nullopt},
        {"392611656 660436427 112 trailing\n", std::nullopt},
        {"99999999999999999999 1 1\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StallDetector::runQueueWait(c.text), c.wait);
    }
}

// A slot that keeps the GUI thread busy on a CPU or blocked in a read is measured by how late the
// probe comes, all of it the thread's own, and the line names the event it was delivered in.
TEST(StallDetectorTest, AStallOverTheThresholdIsLoggedWithWhatRan)
{
    struct Case
    {
        const char* name;
        std::function<void()> work;
        // The least own time sits below the work's length to leave room for timer slack and
        // rounding.
        int leastOwnMs;
    } cases[] = {
        // A read the GUI thread should never have waited for.
        {"blocked", [] { QThread::msleep(400); }, 300},
        {"busy on a CPU",
         [] {
             // 300 ms of the thread's own CPU time, however long the machine keeps it waiting.
             const auto cpu = [] {
                 timespec now{};
                 ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
                 // Thread CPU time in milliseconds, so the spin below lasts 300 ms of this
                 // thread's own running, not 300 ms of wall time.
                 return qint64(now.tv_sec) * 1000 + now.tv_nsec / (1000 * 1000);
             };
             const qint64 start = cpu();
             while (cpu() - start < 300) {
             }
         },
         250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const corvelle::testing::ScopedTempDir dir("cv-stall");
        const QString logPath = QString::fromStdString((dir.path() / "stalls.log").string());
        // A 60 ms threshold sits well below the 300 to 400 ms of work, so the stall must be
        // logged.
        StallDetector detector({60ms, logPath});
        QLabel receiver;
        // Let the probe settle into its rhythm first.
        bool settled = false;
        // The work is posted only after this timer fires, so the probe's first late-looking start
        // is not taken for the stall.
        QTimer::singleShot(100, &receiver, [&settled] { settled = true; });
        ASSERT_TRUE(corvelle::testing::spinUntil([&settled] { return settled; }));
        bool stalled = false;
        // Queued, the work runs inside a posted event delivered to the QLabel; that is why the
        // logged line names "MetaCall to QLabel".
        QMetaObject::invokeMethod(
            &receiver,
            [&stalled, &c] {
                c.work();
                stalled = true;
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(corvelle::testing::spinUntil([&stalled] { return stalled; }));
        std::vector<corvelle::testing::LoggedStall> stalls;
        const auto named = [&stalls] {
            return std::find_if(stalls.begin(), stalls.end(), [](const auto& stall) {
                return stall.what == QStringLiteral("MetaCall to QLabel");
            });
        };
        // The writer appends after the stall ends, so the log is polled for up to five seconds
        // rather than read once.
        ASSERT_TRUE(corvelle::testing::spinUntil(
            [&] {
                stalls = corvelle::testing::readStallLog(logPath);
                return named() != stalls.end();
            },
            5s));
        const auto stall = *named();
        EXPECT_GE(stall.ownMs, c.leastOwnMs);
        EXPECT_LT(stall.ownMs, 5000);
        // Lateness and wait are each rounded down on their own, so lateness minus wait may differ
        // from own time by one millisecond.
        EXPECT_NEAR(stall.lateMs - stall.runQueueMs.value_or(0), stall.ownMs, 1) << "parts of a millisecond";
        EXPECT_GE(detector.longestStall().ownMs, c.leastOwnMs);
    }
}

// A thread that serves an event loop but cannot get a CPU is late, and the detector says the
// lateness was spent waiting for one: the thread runs at the lowest priority on one CPU that three
// threads of normal priority keep busy.
TEST(StallDetectorTest, AThreadStarvedOfACpuIsToldAsWaitingForIt)
{
    // Without scheduler statistics no wait can be told apart from own time, so the test cannot
    // run.
    if (!StallDetector::ThreadClock().seesRunQueue())
        GTEST_SKIP() << "the kernel keeps no scheduler statistics";
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The first CPU this process may run on; every spinner and the starved thread are pinned to
    // it.
    int cpu = 0;
    while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &allowed))
        ++cpu;
    ASSERT_LT(cpu, CPU_SETSIZE);
    const auto pinToTheCpu = [cpu] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one) == 0;
    };

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    // Three normal-priority spinners on that CPU leave little time for a thread at the lowest
    // priority.
    for (int i = 0; i < 3; ++i) {
        spinners.emplace_back([&stop, pinToTheCpu] {
            pinToTheCpu();
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    const corvelle::testing::ScopedTempDir dir("cv-stall");
    const QString logPath = QString::fromStdString((dir.path() / "stalls.log").string());
    bool starved = false;
    // A thread of its own, since a priority once lowered cannot be raised again.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // With PRIO_PROCESS and a thread id, setpriority lowers only this thread. `starved`
        // records whether both pinning and lowering worked, and it is checked only after the
        // thread is joined.
        starved = pinToTheCpu() && ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
        {
            StallDetector detector({20ms, logPath});
            QEventLoop loop;
            // Two seconds of the event loop give the probe time to come late many times.
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            loop.exec();
            // The detector's writer, started by this thread, shares its priority and its CPU.
            stop = true;
        }
    }));
    thread->start();
    // A starved thread may take long to finish its loop and destructor, so it gets a generous two
    // minutes.
    const bool finished = thread->wait(QDeadlineTimer(120000));
    // Set again in case the thread timed out before setting it, so the spinners can still be
    // joined.
    stop = true;
    for (auto& spinner : spinners)
        spinner.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(starved);

    const auto stalls = corvelle::testing::readStallLog(logPath);
    ASSERT_FALSE(stalls.empty()) << "a starved thread runs its probe late";
    qint64 late = 0;
    qint64 waiting = 0;
    qint64 own = 0;
    for (const auto& stall : stalls) {
        // Statistics were seen at the start, so every logged stall must carry a wait.
        ASSERT_TRUE(stall.runQueueMs.has_value());
        late += stall.lateMs;
        waiting += *stall.runQueueMs;
        own += stall.ownMs;
    }
    // Starved, most of the lateness must be waiting for the CPU, and the thread's own time must
    // stay under half of it.
    EXPECT_GT(waiting, late / 2) << stalls.size() << " stalls, " << late << " ms late, " << own << " ms own";
    EXPECT_LT(own, late / 2);
}

} // namespace
