#include "app/services/GuiIntake.h"

#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;

namespace
{

// Holds the thread for `time` of wall-clock time, as a slow piece of work does.
void busyFor(std::chrono::microseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// Counts the calls posted to the application object: the intake's wake-ups.
struct WakeCounter : QObject
{
    int wakes = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall)
            ++wakes;
        return false;
    }
};

} // namespace

TEST(GuiIntakeTest, RunsAllWorkInTheOrderItWasHandedOverFromAnyThread)
{
    // Quick and slow pieces mixed, so that some run at once and some wait for a later turn.
    constexpr int kWork = 600;
    std::vector<int> ran;
    std::thread producer([&] {
        for (int i = 0; i < kWork; ++i) {
            GuiIntake::post([&ran, i] {
                if (i % 50 == 0)
                    busyFor(10ms);
                ran.push_back(i);
            });
        }
    });
    producer.join();
    ASSERT_TRUE(spinUntil([&] { return ran.size() >= std::size_t(kWork); }, 60s));
    std::vector<int> expected(kWork);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
}

TEST(GuiIntakeTest, LetsTheEventLoopRunBetweenSlicesOfABurst)
{
    // Each piece takes 1 ms, so a slice holds at most kSlice / 1 ms of them; all were handed over
    // at once, which alone would run them in a single turn of the loop.
    constexpr int kWork = 80;
    constexpr int kMostPerSlice = int(GuiIntake::kSlice / 1ms);
    int done = 0;
    for (int i = 0; i < kWork; ++i) {
        GuiIntake::post([&done] {
            busyFor(1ms);
            ++done;
        });
    }
    // A timer sees how far the work got each time the loop runs it.
    std::vector<int> seen{0};
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (done != seen.back())
            seen.push_back(done);
    });
    probe.start();
    ASSERT_TRUE(spinUntil([&] { return done == kWork && seen.back() == kWork; }, 60s));
    int longest = 0;
    for (std::size_t i = 1; i < seen.size(); ++i)
        longest = std::max(longest, seen[i] - seen[i - 1]);
    // A turn the timer missed (the machine is loaded) can join two slices.
    EXPECT_LE(longest, 2 * kMostPerSlice) << seen.size() << " turns";
    EXPECT_GE(seen.size(), std::size_t(kWork / (2 * kMostPerSlice)));
}

TEST(GuiIntakeTest, ABurstHandedOverWhileTheGuiThreadIsBusyWakesItOnce)
{
    WakeCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    constexpr int kWork = 1000;
    int done = 0;
    // The GUI thread is not in its event loop while the burst arrives, as when it is drawing.
    std::thread producer([&] {
        for (int i = 0; i < kWork; ++i)
            GuiIntake::post([&done] { ++done; });
    });
    producer.join();
    ASSERT_TRUE(spinUntil([&] { return done == kWork; }, 60s));
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_EQ(counter.wakes, 1);

    // Work handed over after the burst was taken wakes the thread again.
    counter.wakes = 0;
    QCoreApplication::instance()->installEventFilter(&counter);
    std::thread later([&] { GuiIntake::post([&done] { ++done; }); });
    later.join();
    ASSERT_TRUE(spinUntil([&] { return done == kWork + 1; }, 60s));
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_EQ(counter.wakes, 1);
}

TEST(GuiIntakeTest, WorkPostedWhileWakesAreHeldWakesTheGuiThreadOnceAtTheRelease)
{
    WakeCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    constexpr int kWork = 50;
    std::atomic<int> done{0};
    // The GUI thread spins meanwhile, so every piece posted without the hold would wake it.
    std::thread producer([&] {
        GuiIntake::holdWakes();
        GuiIntake::holdWakes();
        for (int i = 0; i < kWork; ++i) {
            GuiIntake::post([&done] { ++done; });
            std::this_thread::sleep_for(1ms);
        }
        GuiIntake::releaseWakes();
        GuiIntake::releaseWakes();
    });
    ASSERT_TRUE(spinUntil([&] { return done.load() == kWork; }, 60s));
    producer.join();
    QCoreApplication::instance()->removeEventFilter(&counter);
    EXPECT_EQ(counter.wakes, 1);
}

TEST(GuiIntakeTest, IsCaughtUpOnlyOnceEveryPieceHandedOverHasRun)
{
    ASSERT_TRUE(spinUntil([] { return GuiIntake::caughtUp(); }));
    // A burst long enough to need several turns; each piece sees that it has not finished yet.
    constexpr int kWork = 40;
    std::atomic<int> ran{0};
    std::atomic<int> caughtUpWhileRunning{0};
    std::thread producer([&] {
        for (int i = 0; i < kWork; ++i) {
            GuiIntake::post([&] {
                busyFor(1ms);
                if (GuiIntake::caughtUp())
                    ++caughtUpWhileRunning;
                ++ran;
            });
        }
    });
    producer.join();
    EXPECT_FALSE(GuiIntake::caughtUp()) << "handed over, not yet run";
    ASSERT_TRUE(spinUntil([&] {
        const bool done = GuiIntake::caughtUp();
        EXPECT_TRUE(!done || ran == kWork) << "caught up with work still waiting";
        return done;
    }));
    EXPECT_EQ(ran.load(), kWork);
    EXPECT_EQ(caughtUpWhileRunning.load(), 0);
}
