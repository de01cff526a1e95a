/*
 * Checks that a SerialQueue keeps running queued work in order after async items throw, logs one
 * line per failure with the exception's message, and still passes an exception from sync to the
 * caller waiting on it.
 */
#include "core/base/SerialQueue.h"

#include "core/base/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvelle;

TEST(SerialQueue, WorkThatThrowsIsLoggedAndTheNextWorkRuns)
{
    const ScopedLogCapture log;
    std::vector<std::string> ran;
    SerialQueue queue;
    queue.async([&] { ran.push_back("first"); });
    queue.async([] { throw std::runtime_error("disk full"); });
    queue.async([] { throw 42; });
    queue.async([&] { ran.push_back("after"); });
    // The empty sync waits until the four async items ahead of it have run, so the checks below
    // see their results.
    queue.sync([] {});

    EXPECT_EQ(ran, (std::vector<std::string>{"first", "after"}));
    EXPECT_TRUE(log.contains("queued work failed: disk full"));
    const auto lines = log.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(),
                      lines.end(),
                      [](const std::string& line) { return line.find("queued work failed") != std::string::npos; }),
        2);
    // What a caller waits for is still its own to hear.
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("refused"); }), std::runtime_error);
    queue.sync([&] { ran.push_back("last"); });
    EXPECT_EQ(ran.back(), "last");
}
