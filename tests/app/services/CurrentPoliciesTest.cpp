// The folder policies as the GUI thread sees them: read on a file thread, followed at each poll,
// and never read when a decision asks.
#include "app/services/CurrentPolicies.h"

#include "app/services/FileThreads.h"
#include "core/policy/Policies.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

namespace corvelle
{
namespace
{

using namespace std::chrono_literals;
using testing::spinUntil;
using testing::TempHome;
namespace fs = std::filesystem;

const Policy kStrict{"/work", false, false, false};
const Policy kClosed{"", false, false, false};

void writePolicies(const std::string& json)
{
    fs::create_directories(CVPaths::data());
    const fs::path file = CVPaths::data() / "policies.json";
    const bool existed = fs::exists(file);
    const auto before = existed ? fs::last_write_time(file) : fs::file_time_type();
    std::ofstream(file) << json;
    // Seen as changed even where the clock of the file system is coarse.
    if (existed)
        fs::last_write_time(file, before + std::chrono::seconds(2));
}

TEST(CurrentPoliciesTest, ClosedUntilReadThenFollowsTheFileAtEachPollOnly)
{
    TempHome home;
    ManualScheduler clock;
    writePolicies(R"([{"prefix":"/work","safeList":false,"bypass":false,"alwaysAllow":false}])");
    CurrentPolicies policies(clock);
    QSignalSpy changed(&policies, &CurrentPolicies::changed);

    struct Case
    {
        const char* folder;
        Policy before;  // not read yet
        Policy strict;  // as first read
        Policy relaxed; // after the file changed and the next poll
    };
    const Case cases[] = {
        {"/work/app", kClosed, kStrict, Policies::defaultPolicy()},
        {"/home/elsewhere", kClosed, Policies::defaultPolicy(), Policies::defaultPolicy()},
    };
    // Nothing a policy could forbid happens before the policies are known.
    EXPECT_FALSE(policies.known());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(policies.policyFor(std::string(c.folder)), c.before);
    }
    ASSERT_TRUE(spinUntil([&] { return policies.known(); }));
    EXPECT_EQ(changed.count(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(policies.policyFor(std::string(c.folder)), c.strict);
    }

    // The file changes: asking does not read it, the next poll does.
    writePolicies("[]");
    QCoreApplication::processEvents();
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
    QCoreApplication::processEvents();
    EXPECT_EQ(policies.policyFor(std::string("/work/app")), kStrict);
    clock.advance(CurrentPolicies::kPollSeconds);
    ASSERT_TRUE(spinUntil([&] { return policies.policies().empty(); }));
    EXPECT_EQ(changed.count(), 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(policies.policyFor(std::string(c.folder)), c.relaxed);
    }
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
}

TEST(CurrentPoliciesTest, ReadsOffTheGuiThreadOncePerPollAndNeverPileUp)
{
    TempHome home;
    ManualScheduler clock;
    struct Reads
    {
        std::mutex lock;
        std::condition_variable changed;
        int count = 0;
        int inside = 0;
        bool held = false;
        std::atomic<bool> onGuiThread = false;
    };
    auto reads = std::make_shared<Reads>();
    QThread* gui = QThread::currentThread();
    CurrentPolicies policies(clock, [reads, gui] {
        if (QThread::currentThread() == gui)
            reads->onGuiThread = true;
        std::unique_lock guard(reads->lock);
        ++reads->count;
        ++reads->inside;
        reads->changed.notify_all();
        reads->changed.wait(guard, [&] { return !reads->held; });
        --reads->inside;
        return std::vector<Policy>{kStrict};
    });
    const auto count = [reads] {
        std::lock_guard guard(reads->lock);
        return reads->count;
    };
    ASSERT_TRUE(spinUntil([&] { return policies.known(); }));
    EXPECT_EQ(count(), 1);

    // Asking, however often, reads nothing.
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(policies.policyFor(std::string("/work/x")), kStrict);
    EXPECT_EQ(count(), 1);

    clock.advance(CurrentPolicies::kPollSeconds);
    ASSERT_TRUE(spinUntil([&] { return count() == 2; }));
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
    QCoreApplication::processEvents();

    // A read held on a slow disk: the polls meanwhile add one read after it, not one each.
    {
        std::lock_guard guard(reads->lock);
        reads->held = true;
    }
    clock.advance(CurrentPolicies::kPollSeconds);
    {
        std::unique_lock guard(reads->lock);
        ASSERT_TRUE(reads->changed.wait_for(guard, 5s, [&] { return reads->inside == 1; }));
    }
    for (int i = 0; i < 5; ++i)
        clock.advance(CurrentPolicies::kPollSeconds);
    EXPECT_EQ(policies.policyFor(std::string("/work/x")), kStrict) << "the policies held stay in use";
    {
        std::lock_guard guard(reads->lock);
        reads->held = false;
        reads->changed.notify_all();
    }
    ASSERT_TRUE(spinUntil([&] { return count() == 4 && FileThreads::shared().waitForIdle(0ms); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(count(), 4);
    EXPECT_FALSE(reads->onGuiThread);
}

} // namespace
} // namespace corvelle
