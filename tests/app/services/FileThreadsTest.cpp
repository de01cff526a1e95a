// The file threads: bounded in number, and stopping at quit without waiting past its bound.
#include "app/services/FileThreads.h"

#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvelle
{
namespace
{

using namespace std::chrono_literals;
using testing::spinUntil;
using Clock = std::chrono::steady_clock;

// Holds the tasks that wait on it until opened; shared, so a task that outlives the test finds it.
struct Gate
{
    // lock guards open and inside; changed wakes both a task blocked in pass and a test thread
    // blocked in waitInside.
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int inside = 0;

    // Counts the task as inside and notifies before blocking, so waitInside can tell the task has
    // started; it then waits until release sets open and leaves the count.
    void pass()
    {
        std::unique_lock guard(lock);
        ++inside;
        changed.notify_all();
        changed.wait(guard, [this] { return open; });
        --inside;
    }
    // Once opened the gate stays open, so any later pass goes straight through.
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
    // False if fewer than count tasks are inside after five seconds, so a test fails instead of
    // hanging.
    bool waitInside(int count)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 5s, [&] { return inside >= count; });
    }
};

TEST(FileThreadsTest, TasksRunOffTheCallerOnAtMostTheGivenThreads)
{
    FileThreads threads(2);
    struct Seen
    {
        std::atomic<int> ran = 0;
        std::atomic<int> now = 0;
        std::atomic<int> most = 0;
        std::atomic<bool> onCaller = false;
    };
    // Shared by pointer into each task, so a task still running after a failed assertion does not
    // touch freed stack memory.
    auto seen = std::make_shared<Seen>();
    QThread* caller = QThread::currentThread();
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(threads.run([seen, caller] {
            // now counts tasks under way at once; the compare-exchange loop raises most to now
            // only while now is larger, retrying if another task changed most first: most 1 and
            // now 2 leaves most at 2.
            const int now = ++seen->now;
            int most = seen->most;
            while (now > most && !seen->most.compare_exchange_weak(most, now)) {
            }
            if (QThread::currentThread() == caller)
                seen->onCaller = true;
            // The sleep keeps tasks overlapping, so a third thread running them would push most to
            // 3.
            QThread::msleep(2);
            --seen->now;
            ++seen->ran;
        }));
    }
    ASSERT_TRUE(threads.waitForIdle(10s));
    EXPECT_EQ(seen->ran, kTasks);
    EXPECT_LE(seen->most, 2);
    EXPECT_FALSE(seen->onCaller);
}

TEST(FileThreadsTest, StopWaitsOnlyItsBoundAndRunsNothingQueuedOrNewAfterIt)
{
    struct Case
    {
        const char* name;
        // How long the running task holds on after the stop begins; negative: until released.
        std::chrono::milliseconds holds;
        std::chrono::milliseconds bound;
        bool settled;
    };
    const Case cases[] = {
        {"a task that ends soon is waited for", 100ms, 20s, true},
        {"a stuck task is left after the bound", -1ms, 300ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One thread, so the second task waits queued behind the gated one.
        FileThreads threads(1);
        auto gate = std::make_shared<Gate>();
        auto queuedRan = std::make_shared<std::atomic<bool>>(false);
        auto lateRan = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(threads.run([gate] { gate->pass(); }));
        // Behind the running task on the one thread.
        ASSERT_TRUE(threads.run([queuedRan] { *queuedRan = true; }));
        // Stop must meet a task under way, not one still queued.
        ASSERT_TRUE(gate->waitInside(1));
        ASSERT_EQ(threads.running(), 1);

        std::unique_ptr<QThread> opener;
        // A negative hold starts no opener: the task stays stuck until the release after the stop.
        if (c.holds.count() >= 0) {
            opener.reset(QThread::create([gate, holds = c.holds] {
                QThread::msleep(static_cast<unsigned long>(holds.count()));
                gate->release();
            }));
            opener->start();
        }
        const auto before = Clock::now();
        EXPECT_EQ(threads.stop(c.bound), c.settled);
        const auto took = Clock::now() - before;
        // The task ends about 100 ms into a 20 s bound, so returning before half the bound shows
        // the stop did not wait its whole bound.
        if (c.settled)
            EXPECT_LT(took, c.bound / 2) << "the stop waited past the task's end";
        else
            EXPECT_GE(took, c.bound - 50ms) << "the stop did not wait its bound";
        EXPECT_LT(took, c.bound + 5s);

        EXPECT_FALSE(threads.run([lateRan] { *lateRan = true; })) << "a task is taken after the stop";
        // Frees the stuck task of the second case so the thread can finish before threads leaves
        // scope.
        gate->release();
        if (opener)
            opener->wait();
        ASSERT_TRUE(spinUntil([&] { return threads.running() == 0; }));
        EXPECT_FALSE(*queuedRan) << "a task queued before the stop ran after it";
        EXPECT_FALSE(*lateRan);
    }
}

TEST(FileThreadsTest, GoingAwayNeverWaitsForATaskUnderWay)
{
    auto gate = std::make_shared<Gate>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto threads = std::make_unique<FileThreads>(1);
    ASSERT_TRUE(threads->run([gate, ended] {
        gate->pass();
        *ended = true;
    }));
    ASSERT_TRUE(gate->waitInside(1));
    const auto before = Clock::now();
    // Destroying the owner while its task is blocked in pass must return within a second.
    threads.reset();
    EXPECT_LT(Clock::now() - before, 1s);
    // The task ends after its threads' owner went and touches nothing of it (the sanitizer
    // would say so).
    gate->release();
    EXPECT_TRUE(spinUntil([&] { return ended->load(); }));
}

} // namespace
} // namespace corvelle
