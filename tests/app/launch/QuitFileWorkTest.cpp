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

namespace corvelle
{
namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs in the forked child: queues a task that reads MIME types (state that goes with the library
// at exit) for `works` and, once it runs, quits with a bound of `bound`. Ends the child with 0
// when the quit returned with the task done and no new task taken; `endFileWork` itself ends it
// with 3 when it gives up waiting.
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
    const Case cases[] = {
        {"a task that ends within the bound is waited for", 200ms, 20s, 0},
        // Left to run, it would hold the quit for a minute.
        {"a task stuck past the bound ends the process at the bound", 60s, 500ms, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = Clock::now();
        EXPECT_EXIT(quitWithTask(c.works, c.bound), ::testing::ExitedWithCode(c.exitCode), "");
        // Far below both the first bound and the stuck task's minute; the child starts the test
        // program afresh under the sanitizers, hence the margin.
        EXPECT_LT(Clock::now() - before, 15s);
    }
}

} // namespace
} // namespace corvelle
