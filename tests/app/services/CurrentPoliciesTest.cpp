// The folder policies and the safe list as the GUI thread sees them: read on a file thread,
// followed when the files change, and never read when a decision asks.
#include "app/services/CurrentPolicies.h"

#include "app/services/FileThreads.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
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

TEST(CurrentPoliciesTest, ClosedUntilReadThenFollowsEachWayTheFilesChange)
{
    TempHome home;
    writePolicies(R"([{"prefix":"/work","safeList":false,"bypass":false,"alwaysAllow":false}])");
    CurrentPolicies policies;
    QSignalSpy changed(&policies, &CurrentPolicies::changed);

    // Nothing a policy could forbid happens before the policies are known.
    EXPECT_FALSE(policies.known());
    EXPECT_EQ(policies.policyFor(std::string("/work/app")), kClosed);
    EXPECT_EQ(policies.policyFor(std::string("/home/elsewhere")), kClosed);
    EXPECT_TRUE(policies.safeList().empty());
    ASSERT_TRUE(spinUntil([&] { return policies.known(); }));
    // Every read the first one leads to (it adds the folder to the watch, and reads once more
    // for what changed meanwhile) has landed: nothing changed, so nothing more is announced.
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
    QCoreApplication::processEvents();
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(policies.policyFor(std::string("/work/app")), kStrict);
    EXPECT_EQ(policies.policyFor(std::string("/home/elsewhere")), Policies::defaultPolicy());
    EXPECT_EQ(policies.safeList(), SafeList::defaults()) << "a missing safe list reads as the defaults";

    // Each way an editor or the user changes a file is seen without anybody asking: written in
    // place, replaced by a rename (after which the new file is watched in turn), and the safe list.
    const fs::path file = CVPaths::data() / "policies.json";
    struct Case
    {
        const char* how;
        std::function<void()> change;
        std::function<bool()> seen;
    };
    const Case cases[] = {
        {"written in place",
         [] { writePolicies("[]"); },
         [&] { return policies.known() && policies.policies().empty(); }},
        {"replaced by a rename",
         [&] {
             const fs::path temporary = CVPaths::data() / "policies.json.new";
             std::ofstream(temporary) << R"([{"prefix":"/a","safeList":true,"bypass":false,"alwaysAllow":true}])";
             fs::rename(temporary, file);
         },
         [&] { return policies.policies().size() == 1 && policies.policies()[0].prefix == "/a"; }},
        {"written in place after the rename",
         [] { writePolicies(R"([{"prefix":"/b","safeList":true,"bypass":true,"alwaysAllow":true}])"); },
         [&] { return policies.policies().size() == 1 && policies.policies()[0].prefix == "/b"; }},
        {"the safe list",
         [] { std::ofstream(CVPaths::data() / "safelist.json") << R"(["make test"])"; },
         [&] { return policies.safeList() == std::vector<std::string>{"make test"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Let the watch settle on the files the last read found.
        ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
        QCoreApplication::processEvents();
        const int before = changed.count();
        c.change();
        ASSERT_TRUE(spinUntil(c.seen));
        EXPECT_GT(changed.count(), before);
    }
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
}

TEST(CurrentPoliciesTest, ReadsOffTheGuiThreadOncePerChangeAndNeverPileUp)
{
    TempHome home;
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
    CurrentPolicies policies([reads, gui] {
        if (QThread::currentThread() == gui)
            reads->onGuiThread = true;
        std::unique_lock guard(reads->lock);
        ++reads->count;
        ++reads->inside;
        reads->changed.notify_all();
        reads->changed.wait(guard, [&] { return !reads->held; });
        --reads->inside;
        return CurrentPolicies::Read{{{kStrict}, false, std::nullopt}, {}, {}};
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

    // A change seen (what the watch calls) reads once.
    policies.refresh();
    ASSERT_TRUE(spinUntil([&] { return count() == 2; }));
    ASSERT_TRUE(FileThreads::shared().waitForIdle(5s));
    QCoreApplication::processEvents();

    // A read held on a slow disk: the changes seen meanwhile add one read after it, not one each.
    {
        std::lock_guard guard(reads->lock);
        reads->held = true;
    }
    policies.refresh();
    {
        std::unique_lock guard(reads->lock);
        ASSERT_TRUE(reads->changed.wait_for(guard, 5s, [&] { return reads->inside == 1; }));
    }
    for (int i = 0; i < 5; ++i)
        policies.refresh();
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
