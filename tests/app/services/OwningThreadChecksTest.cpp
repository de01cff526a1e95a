// The application's unlocked shared objects end a Debug program at once when a thread other than
// their owner calls them, instead of racing silently.
#include "app/services/SessionChecks.h"
#include "app/services/SoundManager.h"
#include "app/services/TerminalControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace corvelle;

#ifndef NDEBUG

TEST(OwningThreadChecksDeathTest, SharedObjectsCalledFromAWorkerEndTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The owner's own calls pass.
    SessionChecks& checks = SessionChecks::shared();
    (void)checks.isFolder("/");
    checks.announce();

    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* death;
    };
    const Case cases[] = {
        {"a session row's question", [&] { (void)checks.isFolder("/"); }, "SessionChecks::isFolder called off"},
        {"an announcement", [&] { checks.announce(); }, "SessionChecks::announce called off"},
        {"the sound slot", [] { (void)SoundManager::shared(); }, "SoundManager::shared called off"},
        {"the terminals' slot", [] { TerminalControl::setShared(nullptr); }, "TerminalControl::setShared called off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(std::thread(c.call).join(), c.death);
    }
}

#endif
