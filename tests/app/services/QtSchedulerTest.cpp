#include "app/services/QtScheduler.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <optional>

namespace corvelle
{
namespace
{

// The application's scheduler on a real event loop: a task whose handle was dropped or cancelled
// never runs, neither once nor repeating, while the tasks whose handles are kept do. The kept
// one-shot task is due last, so by the time it ends the loop every other task was due.
TEST(QtScheduler, ATaskWhoseHandleIsDroppedNeverRuns)
{
    QtScheduler scheduler;
    QEventLoop loop;
    int dropped = 0;
    int cancelled = 0;
    int keptRepeating = 0;
    std::optional<TaskHandle> droppedOnce(scheduler.after(0.01, [&] { ++dropped; }));
    std::optional<TaskHandle> droppedEvery(scheduler.every(0.01, [&] { ++dropped; }));
    TaskHandle cancelledOnce = scheduler.after(0.01, [&] { ++cancelled; });
    TaskHandle keptEvery = scheduler.every(0.01, [&] { ++keptRepeating; });
    TaskHandle last = scheduler.after(0.2, [&] { loop.quit(); });
    droppedOnce.reset();
    droppedEvery.reset();
    cancelledOnce.cancel();
    // A stuck loop fails the test instead of hanging it.
    QTimer::singleShot(30'000, &loop, [&] { loop.exit(1); });
    ASSERT_EQ(loop.exec(), 0);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_GT(keptRepeating, 0);
}

} // namespace
} // namespace corvelle
