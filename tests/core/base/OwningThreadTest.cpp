#include "core/base/OwningThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

using namespace corvelle;

namespace
{

// An object whose one method is its owner's only, as the application's unlocked objects are.
struct OwnedByItsMaker
{
    void touch() const
    {
        m_owner.check("OwnedByItsMaker::touch");
    }
    OwningThread m_owner;
};

void onAnotherThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

} // namespace

#ifndef NDEBUG

// Only Debug builds check; Release builds keep nothing (the calls below then all return).
TEST(OwningThreadDeathTest, OnlyTheOwnerMayCallAndAnyOtherThreadEndsTheProgramNamingTheMethod)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        std::function<void()> call;
        const char* death; // what the program says as it ends; null when the call is allowed
    };
    const OwnedByItsMaker madeHere;
    OwnedByItsMaker* madeElsewhere = nullptr;
    onAnotherThread([&] { madeElsewhere = new OwnedByItsMaker; });
    const Case cases[] = {
        {"the maker calls", [&] { madeHere.touch(); }, nullptr},
        {"the main thread asks for a slot", [] { OwningThread::checkMainThread("Slot::shared"); }, nullptr},
        {"another thread calls",
         [&] { onAnotherThread([&] { madeHere.touch(); }); },
         "OwnedByItsMaker::touch called off its owning thread \\(only the thread that made the object"},
        {"the main thread calls an object another thread made",
         [&] { madeElsewhere->touch(); },
         "OwnedByItsMaker::touch called off its owning thread"},
        {"another thread asks for a slot",
         [] { onAnotherThread([] { OwningThread::checkMainThread("Slot::shared"); }); },
         "Slot::shared called off its owning thread \\(only the main thread"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.death)
            EXPECT_DEATH(c.call(), c.death);
        else
            c.call();
    }
    delete madeElsewhere;
}

#endif
