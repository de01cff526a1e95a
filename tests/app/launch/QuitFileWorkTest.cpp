// Quitting with file work under way: the process waits for a task only up to the bound, and a
// task still running then does not run on into the objects and library state that go next.
#include "app/launch/QuitFileWork.h"

#include "app/services/FileThreads.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace corvelle
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long the quit may take in the child, counted from its start there, before the child calls
// it stuck and ends itself with 4: far above the bounds and tasks that should end it, far below
// the ones that should not. Counted in the child so that its own start, however long a busy
// machine makes it, does not count.
constexpr auto kStuck = 30s;

// Runs in the child: queues a task that reads MIME types (state that goes with the library at
// exit) for `works` and, once it runs, quits with a bound of `bound`. Ends the child with 0 when
// the quit returned with the task done and no new task taken; `endFileWork` itself ends it with 3
// when it gives up waiting; 4 when the quit had not ended `kStuck` after it began.
[[noreturn]] void quitWithTask(std::chrono::milliseconds works, std::chrono::milliseconds bound)
{
    FileThreads threads(2);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    (void)threads.run([started, done, works] {
        *started = true;
        QMimeDatabase mime;
        const auto end = Clock::now() + works;
        while (Clock::now() < end)
            (void)mime.mimeTypeForName(QStringLiteral("text/plain")).comment();
        *done = true;
    });
    while (!*started)
        QThread::msleep(1);
    std::thread([] {
        std::this_thread::sleep_for(kStuck);
        std::_Exit(4);
    }).detach();
    endFileWork(threads, bound, 3);
    if (!*done)
        std::exit(1);
    if (threads.run([] {}))
        std::exit(2);
    std::exit(0);
}

TEST(QuitFileWorkTest, QuitWaitsForFileWorkOnlyUpToItsBound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::chrono::milliseconds works;
        std::chrono::milliseconds bound;
        int exitCode;
    };
    // A quit that waits out the whole bound, or the whole task, runs past `kStuck` and ends 4.
    const Case cases[] = {
        {"a task that ends within the bound is waited for", 200ms, 60s, 0},
        {"a task stuck past the bound ends the process at the bound", 60s, 500ms, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(quitWithTask(c.works, c.bound), ::testing::ExitedWithCode(c.exitCode), "");
    }
}

} // namespace
} // namespace corvelle
