/*
 * Tests ManualScheduler with TaskHandle and TaskGroup, using a clock that moves only through
 * advance(). A task runs only while a live handle holds it. Dropping, cancelling, reassigning or
 * emptying the handle stops the task, while moving the handle keeps the task as long as the
 * receiving handle lives. A TaskGroup forgets each task once it has run and stops all of them when
 * cleared or destroyed. waiting() shows whether the scheduler still holds anything.
 */
#include "core/base/Scheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace corvelle
{
namespace
{

// What a holder does with the handle of a task due in 1 s, before the second passes.
struct HandleCase
{
    std::string name;
    // Each case's action is applied in turn to both the one-shot handle and the repeating handle.
    std::function<void(std::optional<TaskHandle>& held, ManualScheduler& scheduler)> act;
    bool runs;
};

TEST(TaskHandle, TheTaskRunsOnlyWhileItsHandleLives)
{
    // Reassigning a handle stops the task it held. The replacement is due at 5 s, past the 3.5 s
    // advanced, so nothing runs in that case.
    const HandleCase cases[] = {
        {"kept", [](std::optional<TaskHandle>&, ManualScheduler&) {}, true},
        {"dropped", [](std::optional<TaskHandle>& held, ManualScheduler&) { held.reset(); }, false},
        {"cancelled", [](std::optional<TaskHandle>& held, ManualScheduler&) { held->cancel(); }, false},
        {"given another task",
         [](std::optional<TaskHandle>& held, ManualScheduler& scheduler) { *held = scheduler.after(5, [] {}); },
         false},
        {"emptied", [](std::optional<TaskHandle>& held, ManualScheduler&) { *held = TaskHandle(); }, false},
        {"moved to a handle that is kept",
         [](std::optional<TaskHandle>& held, ManualScheduler&) {
             TaskHandle other = std::move(*held);
             held.emplace(std::move(other));
         },
         true},
        {"moved to a handle that is dropped",
         [](std::optional<TaskHandle>& held, ManualScheduler&) { TaskHandle other = std::move(*held); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler scheduler;
        int once = 0;
        int repeating = 0;
        // Both tasks are first due at 1 s. The repeating one runs at 1, 2 and 3 within
        // advance(3.5), three times, while the one-shot runs once.
        std::optional<TaskHandle> onceHandle(scheduler.after(1, [&] { ++once; }));
        std::optional<TaskHandle> everyHandle(scheduler.every(1, [&] { ++repeating; }));
        c.act(onceHandle, scheduler);
        c.act(everyHandle, scheduler);
        scheduler.advance(3.5);
        EXPECT_EQ(once, c.runs ? 1 : 0);
        EXPECT_EQ(repeating, c.runs ? 3 : 0);
    }
}

TEST(TaskHandle, ARepeatingTaskThatDropsItsOwnHandleStops)
{
    ManualScheduler scheduler;
    int runs = 0;
    std::optional<TaskHandle> handle;
    // The task resets its own handle while it runs, so the scheduler must cope with a task
    // stopping itself mid-run.
    handle.emplace(scheduler.every(1, [&] {
        if (++runs == 2)
            handle.reset();
    }));
    scheduler.advance(10);
    // Runs stop at two though ten seconds pass, and a waiting() of 0 shows the scheduler let go of
    // the task.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(scheduler.waiting(), 0u);
}

TEST(TaskGroup, EachTaskRunsOnceAndIsForgotten)
{
    ManualScheduler scheduler;
    TaskGroup group(scheduler);
    std::string ran;
    group.after(2, [&] { ran += "b"; });
    // This task is added after the 2 s one but is due first, so the order follows due time: "a"
    // before "b".
    group.after(1, [&] { ran += "a"; });
    EXPECT_EQ(group.size(), 2u);
    scheduler.advance(1);
    EXPECT_EQ(ran, "a");
    // The size drops as each task runs, so the group keeps nothing for finished tasks.
    EXPECT_EQ(group.size(), 1u);
    scheduler.advance(5);
    EXPECT_EQ(ran, "ab");
    EXPECT_EQ(group.size(), 0u);
}

TEST(TaskGroup, NoTaskRunsOnceTheGroupIsGoneOrCleared)
{
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "group gone" : "group cleared");
        ManualScheduler scheduler;
        int runs = 0;
        {
            std::optional<TaskGroup> group(std::in_place, scheduler);
            group->after(1, [&] { ++runs; });
            group->after(2, [&] { ++runs; });
            if (destroy)
                group.reset();
            else
                group->clear();
            // Advancing past both due times shows that neither task runs once the group is gone or
            // cleared.
            scheduler.advance(5);
        }
        EXPECT_EQ(runs, 0);
        // Nothing is left waiting, so clearing or destroying the group takes its tasks out of the
        // scheduler.
        EXPECT_EQ(scheduler.waiting(), 0u);
    }
}

} // namespace
} // namespace corvelle
