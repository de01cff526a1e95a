#include "app/services/BackgroundWork.h"

#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "core/terminal/ProcessTable.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::spinUntil;
using Clock = std::chrono::steady_clock;

// Holds whoever waits on it until opened.
class Gate
{
public:
    void wait() const
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_condition.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    bool m_open = false;
};

// A process table whose listing hangs until released, as /proc can for a process whose memory is
// locked. It lists nothing, so a check touches it no more after the listing.
class HangingProcessTable final : public ProcessTable
{
public:
    ~HangingProcessTable() override
    {
        release();
        // A check left running must be out of the table before it goes.
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_inside == 0; });
    }
    std::optional<Process> process(std::int32_t) const override
    {
        return std::nullopt;
    }
    std::vector<Process> processes() const override
    {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        ++m_listings;
        m_condition.notify_all();
        m_condition.wait(lock, [this] { return m_released; });
        --m_inside;
        m_condition.notify_all();
        return {};
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_condition.notify_all();
    }
    int listings() const
    {
        std::lock_guard lock(m_mutex);
        return m_listings;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_condition;
    mutable int m_inside = 0;
    mutable int m_listings = 0;
    bool m_released = false;
};

} // namespace

TEST(BackgroundWork, ResultsAreAppliedOnTheReceiversThreadUntilStopped)
{
    QObject receiver;
    BackgroundWork work(&receiver);
    const auto gui = std::this_thread::get_id();
    std::thread::id jobThread;
    std::thread::id applyThread;
    int applied = 0;
    ASSERT_TRUE(work.run([&]() -> BackgroundWork::Apply {
        jobThread = std::this_thread::get_id();
        return [&] {
            applyThread = std::this_thread::get_id();
            ++applied;
        };
    }));
    ASSERT_TRUE(spinUntil([&] { return applied == 1; }));
    EXPECT_NE(jobThread, gui);
    EXPECT_EQ(applyThread, gui);
    ASSERT_TRUE(spinUntil([&] { return work.running() == 0; }));

    // A job that ended but whose result waits in the queue: stopping drops the result.
    std::atomic<bool> ended = false;
    ASSERT_TRUE(work.run([&]() -> BackgroundWork::Apply {
        ended = true;
        return [&] { ++applied; };
    }));
    while (work.running() > 0)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(work.stop(1s));
    // Events posted to one receiver arrive in order: once this one is in, the result had its turn.
    bool flushed = false;
    QMetaObject::invokeMethod(
        &receiver, [&] { flushed = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(spinUntil([&] { return flushed; }));
    EXPECT_EQ(applied, 1);

    bool ran = false;
    EXPECT_FALSE(work.run([&]() -> BackgroundWork::Apply {
        ran = true;
        return {};
    })) << "nothing starts after stop";
    EXPECT_FALSE(spinUntil([&] { return ran; }, 200ms));
}

TEST(BackgroundWork, StopWaitsForAJobThatHangsOnlyUpToItsBound)
{
    Gate gate;
    bool applied = false;
    std::weak_ptr<int> result; // lives as long as the job's result
    {
        QObject receiver;
        BackgroundWork work(&receiver);
        const auto token = std::make_shared<int>();
        result = token;
        ASSERT_TRUE(work.run([&, token]() -> BackgroundWork::Apply {
            gate.wait();
            return [&, token] { applied = true; };
        }));
        const auto start = Clock::now();
        EXPECT_FALSE(work.stop(200ms));
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, 200ms);
        EXPECT_LT(waited, 2s);
        EXPECT_EQ(work.running(), 1);

        // Only the first stop waits; the destructor does not wait again.
        const auto again = Clock::now();
        EXPECT_FALSE(work.stop(10s));
        EXPECT_LT(Clock::now() - again, 1s);
    }
    // The job outlives its owner and ends on its own; its result is dropped.
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return result.expired(); })) << "the result is still held";
    EXPECT_FALSE(applied);
}

// Quit flushes, then waits for background work no longer than its bound: a liveness check stuck
// on the process table keeps neither the flush from returning, nor the store from going, nor the
// application's exit (which waits for Qt's shared pool without bound) from coming.
TEST(BackgroundWork, AStuckCheckDoesNotHoldTheQuit)
{
    testing::TempHome home;
    testing::RecordingSound sound;
    fs::create_directories(CVPaths::data());
    HangingProcessTable table;
    // Frees the table after a while in any case, so that a quit that waits without bound fails
    // the test instead of hanging it.
    std::atomic<bool> done = false;
    std::thread watchdog([&] {
        const auto until = Clock::now() + 8s;
        while (!done && Clock::now() < until)
            std::this_thread::sleep_for(10ms);
        table.release();
    });

    ManualScheduler clock(nowUnix());
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    options.processTable = &table;
    auto store = std::make_unique<EventStore>(clock, options);
    auto message = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    message.sessionId = "s";
    message.tty = "pts/1";
    store->updateSession(message);
    store->reapDead();
    ASSERT_TRUE(spinUntil([&] { return table.listings() == 1; }));

    const auto start = Clock::now();
    store->flushForShutdown();
    EXPECT_TRUE(readFile(CVPaths::data() / "sessions.json").value_or("").find("\"s\"") != std::string::npos)
        << "the flush comes first";
    store.reset();
    const auto quit = Clock::now() - start;
    EXPECT_GE(quit, EventStore::kShutdownWait) << "the check gets its chance to end";
    EXPECT_LT(quit, EventStore::kShutdownWait + 2s);
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(0)) << "nothing left that the exit would wait for";

    done = true;
    watchdog.join();
}

} // namespace corvelle
