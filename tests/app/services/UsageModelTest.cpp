#include "app/services/UsageModel.h"

#include "core/base/FileIO.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "core/usage/UsageLoader.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

ProviderUsage claude(double used, std::optional<double> resetsAt = 1'800'003'600.0)
{
    return {"Claude", {{"5h", used, resetsAt}, {"7d", 10, std::nullopt}}};
}

ProviderUsage codex(double used)
{
    return {"Codex", {{"5h", used, std::nullopt}}};
}

// Each load gives the next list of the sequence; refreshes publish only what differs.
TEST(UsageModelTest, PublishesOnlyListsThatDiffer)
{
    struct Case
    {
        const char* name;
        std::vector<ProviderUsage> next;
        bool published;
    };
    const std::vector<Case> cases{
        {"first figures", {claude(42)}, true},
        {"same figures", {claude(42)}, false},
        {"a percentage moved", {claude(42.5)}, true},
        {"a reset date moved", {claude(42.5, 1'800'007'200.0)}, true},
        {"the reset date dropped", {claude(42.5, std::nullopt)}, true},
        {"a second provider", {claude(42.5, std::nullopt), codex(3)}, true},
        {"same two again", {claude(42.5, std::nullopt), codex(3)}, false},
        {"order swapped", {codex(3), claude(42.5, std::nullopt)}, true},
        {"nothing readable", {}, true},
        {"still nothing", {}, false},
    };
    ManualScheduler clock;
    std::vector<ProviderUsage> next;
    UsageModel model(
        clock, [&next] { return next; }, fs::path("/nonexistent-cv-cache"));
    QSignalSpy changes(&model, &UsageModel::providersChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        next = c.next;
        const int before = static_cast<int>(changes.count());
        model.refresh();
        ASSERT_TRUE(testing::spinUntil([&] { return !model.loading(); }));
        EXPECT_EQ(changes.count() - before, c.published ? 1 : 0);
        EXPECT_EQ(model.providers(), c.next);
    }
}

TEST(UsageModelTest, StartLoadsAtOnceAndThenEveryMinute)
{
    ManualScheduler clock;
    int loads = 0;
    UsageModel model(
        clock,
        [&loads] {
            ++loads;
            return std::vector<ProviderUsage>{codex(loads)};
        },
        fs::path("/nonexistent-cv-cache"));
    const auto settled = [&model] { return testing::spinUntil([&model] { return !model.loading(); }); };
    model.start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(model.watching());
    clock.advance(59);
    ASSERT_TRUE(settled());
    EXPECT_EQ(loads, 1);
    clock.advance(1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(loads, 2);
    clock.advance(60);
    ASSERT_TRUE(settled());
    clock.advance(60);
    ASSERT_TRUE(settled());
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(model.providers(), std::vector<ProviderUsage>{codex(4)});
}

// The status-line bridge creates the Claude file in the cache folder; the chips must not wait
// for the minute to pass.
TEST(UsageModelTest, ANewFileInTheCacheFolderReloadsAtOnce)
{
    testing::TempHome home;
    ASSERT_TRUE(ensureDirectory(CVPaths::cache()));
    ManualScheduler clock;
    UsageModel model(clock);
    QSignalSpy changes(&model, &UsageModel::providersChanged);
    model.start();
    ASSERT_TRUE(model.watching());
    EXPECT_TRUE(model.providers().empty());

    ASSERT_TRUE(writeFileAtomic(UsageLoader::claudeCacheURL(),
                                R"({"five_hour":{"used_percentage":73.5,"resets_at":1800003600}})"));
    // Well under the minute of the timer, which never fires here (the clock does not move).
    EXPECT_TRUE(testing::spinUntil([&] { return !model.providers().empty(); }, std::chrono::seconds(3)));
    ASSERT_EQ(model.providers().size(), 1u);
    EXPECT_EQ(model.providers()[0].provider, "Claude");
    EXPECT_EQ(model.providers()[0].windows[0].usedPercentage, 73.5);
    EXPECT_EQ(changes.count(), 1);

    // Removing it empties the list, again without the timer.
    fs::remove(UsageLoader::claudeCacheURL());
    EXPECT_TRUE(testing::spinUntil([&] { return model.providers().empty(); }, std::chrono::seconds(3)));
}

// The load walks the agents' log folders: a slow one must leave the GUI thread running, and the
// refreshes asked for meanwhile end in one more load whose figures win.
TEST(UsageModelTest, ASlowLoadRunsOffTheGuiThreadAndTheNewestFiguresWin)
{
    ManualScheduler clock;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> loads{0};
    UsageModel model(
        clock,
        [&loads, released] {
            const int load = ++loads;
            if (load == 1)
                released.wait(); // a log folder on a hung disk
            return std::vector<ProviderUsage>{codex(load)};
        },
        fs::path("/nonexistent-cv-cache"));
    QSignalSpy changes(&model, &UsageModel::providersChanged);
    QElapsedTimer timer;
    timer.start();
    model.refresh();
    model.refresh();
    model.refresh();
    EXPECT_LT(timer.elapsed(), 1000) << "refresh returns while the load is stuck";
    // The event loop keeps running meanwhile.
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    EXPECT_TRUE(testing::spinUntil([&] { return ran && loads.load() >= 1; }));
    EXPECT_EQ(loads.load(), 1) << "one load at a time";
    release.set_value();
    ASSERT_TRUE(testing::spinUntil([&model] { return !model.loading(); }));
    EXPECT_EQ(loads.load(), 2) << "the refreshes asked for during the load make one more";
    EXPECT_EQ(model.providers(), std::vector<ProviderUsage>{codex(2)});
}

} // namespace
} // namespace corvelle
