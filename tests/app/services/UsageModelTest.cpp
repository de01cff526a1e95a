#include "app/services/UsageModel.h"

#include "core/base/FileIO.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "core/usage/UsageLoader.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <chrono>
#include <filesystem>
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
    model.start();
    EXPECT_EQ(loads, 1);
    EXPECT_FALSE(model.watching());
    clock.advance(59);
    EXPECT_EQ(loads, 1);
    clock.advance(1);
    EXPECT_EQ(loads, 2);
    clock.advance(120);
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

} // namespace
} // namespace corvelle
