// The user's rule files when they break: while the per-folder policies or the safe list cannot be
// used, no rule of theirs allows anything, the General pane says why in the file's row, the file is
// left exactly as it is, and a corrected file counts again without a restart.
#include "app/kit/CVColor.h"
#include "app/prefs/CVSettings.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/EventStore.h"
#include "app/services/FileThreads.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "core/base/FileIO.h"
#include "core/base/Scheduler.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/ScopedNoFileOverride.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLayout>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Tests run as root: a file of another user is one given to nobody's uid.
constexpr uid_t kOtherUser = 65534;

const char* const kGoodSafeList = R"(["ls"])";
const char* const kGoodPolicies = R"([{"prefix":"/elsewhere","safeList":false,"bypass":false,"alwaysAllow":false}])";

// How a file is broken, what its row then says, and how it is set right again.
struct Breakage
{
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    // Part of the row's line: where the problem is.
    std::string said;
    // Undoes what `breakIt` did to more than the file's content; the file is then written good.
    std::function<void(const fs::path&)> setRight = {};
};

void write(const fs::path& file, const std::string& content)
{
    std::ofstream(file, std::ios::trunc) << content;
}

// What is at the path, to compare before and after: kind, mode and bytes.
std::string snapshot(const fs::path& file)
{
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    std::string kind = fs::is_directory(status) ? "folder" : "file";
    const auto perms = static_cast<unsigned>(status.permissions());
    // Read with root's override, so a mode-000 file still shows its bytes to the test.
    const std::string bytes = fs::is_directory(status) ? "" : readFile(file).value_or("<unread>");
    return kind + " " + std::to_string(perms) + " " + bytes;
}

class BrokenRuleFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        write(SafeList::url(), kGoodSafeList);
        write(Policies::url(), kGoodPolicies);
        CVSettings::safeListEnabled.set(true);
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        // The stored files, read the way the application reads them, without root's override of
        // file modes on the reading thread.
        options.readRules = [reads = m_reads] {
            ++*reads;
            const ScopedNoFileOverride asAnyUser;
            return CurrentPolicies::readStored();
        };
        store = std::make_unique<EventStore>(clock, options);
        ASSERT_TRUE(spinUntil([this] { return store->folderPolicies().known(); }));
    }

    // Whether a turn comes when everything handed to the file threads has run and no read
    // followed it; an event of the last change may still arrive, so a few turns are allowed.
    bool readsStop()
    {
        for (int turn = 0; turn < 20; ++turn) {
            EXPECT_TRUE(FileThreads::shared().waitForIdle(5s));
            QCoreApplication::processEvents();
            const int before = *m_reads;
            EXPECT_TRUE(FileThreads::shared().waitForIdle(5s));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            if (*m_reads == before && FileThreads::shared().waitForIdle(0ms))
                return true;
        }
        return false;
    }

    // A safe-list command from a folder no stored policy covers: whether a rule allowed it.
    bool allowedByARule(const std::string& command = "ls -la", std::optional<std::string> session = std::nullopt)
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        ++m_requests;
        m.sessionId = session.value_or("s-" + std::to_string(m_requests));
        m.tool = "Bash";
        m.detail = command;
        m.cwd = "/work/app";
        bool allowed = false;
        store->enqueue(
            PendingApproval{"r-" + std::to_string(m_requests),
                            m,
                            [&allowed](const CVReply& reply) { allowed = reply.decision == CVDecision::allow; },
                            clock.now()});
        const bool waiting = !store->pending().empty();
        if (waiting) {
            const PendingApproval front = store->pending().front();
            store->resolve(testRoad(), front, CVDecision::deny);
        }
        EXPECT_NE(waiting, allowed);
        return allowed;
    }

    static void give(const fs::path& file, mode_t mode, uid_t owner)
    {
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(::chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
    }

    // Puts a link at `file` to a copy of it outside the data folder, given `mode` and `owner`.
    void linkElsewhere(const fs::path& file, mode_t mode, uid_t owner)
    {
        const fs::path target = elsewhere / file.filename();
        fs::remove(target);
        fs::copy_file(file, target);
        give(target, mode, owner);
        fs::remove(file);
        fs::create_symlink(target, file);
    }

    TempHome home;
    ScopedTempDir elsewhere{"cv-rules-elsewhere"};
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
    int m_requests = 0;
    std::shared_ptr<std::atomic<int>> m_reads = std::make_shared<std::atomic<int>>(0);
};

} // namespace

TEST_F(BrokenRuleFilesTest, NoRuleOfABrokenFileAllowsAndTheFileIsLeftAsItIs)
{
    // A link taken away leaves a file of the user's in its place, to be written good.
    const auto unlink = [](const fs::path& f) {
        fs::remove(f);
        write(f, "");
    };
    const Breakage breakages[] = {
        {"invalid JSON", [](const fs::path& f) { write(f, "[\n  {\"prefix\": \"/a\",,\n]"); }, "line 2, column 19"},
        {"wrong types",
         [](const fs::path& f) {
             write(f,
                   f == SafeList::url() ? R"(["ls", 3])"
                                        : R"([{"prefix":"/a","safeList":"no","bypass":false,"alwaysAllow":false}])");
         },
         ""},
        {"empty", [](const fs::path& f) { write(f, ""); }, "it is empty"},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         "it is a folder"},
        {"unreadable mode", [](const fs::path& f) { fs::permissions(f, fs::perms::none); }, "Permission denied"},
        {"a repeated key",
         [](const fs::path& f) {
             write(f,
                   f == SafeList::url()
                       ? R"(["ls", {"x": 1, "x": 2}])"
                       : R"([{"prefix":"/","safeList":false,"bypass":false,"alwaysAllow":false,"safeList":true}])");
         },
         "is repeated at line 1, column"},
        // The common slip of making the data folder private with the files' mode: what is in it
        // can no longer be looked at, which is not the same as there being nothing.
        {"an unsearchable folder",
         [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_write); },
         "Permission denied",
         [](const fs::path& f) { fs::permissions(f.parent_path(), fs::perms::owner_all); }},
        // Good content that someone else could have written: it widens nothing.
        {"another user's file anyone can write",
         [](const fs::path& f) { give(f, 0666, kOtherUser); },
         "it belongs to another user (uid 65534)",
         [](const fs::path& f) { give(f, 0600, ::geteuid()); }},
        {"group-writable", [](const fs::path& f) { give(f, 0664, ::geteuid()); }, "its group can write it (mode 0664)"},
        {"world-writable", [](const fs::path& f) { give(f, 0646, ::geteuid()); }, "anyone can write it (mode 0646)"},
        {"a link to a world-writable file in a temporary folder",
         [this](const fs::path& f) { linkElsewhere(f, 0666, ::geteuid()); },
         "which anyone can write (mode 0666)",
         unlink},
        {"a link to another user's file",
         [this](const fs::path& f) { linkElsewhere(f, 0644, kOtherUser); },
         "which belongs to another user (uid 65534)",
         unlink},
    };
    struct File
    {
        const char* name;
        fs::path path;
        GeneralPane::RuleFile row;
        std::function<std::optional<std::string>(const CurrentPolicies&)> problem;
        std::string wrongTypes;
        const char* good;
    };
    const File files[] = {
        {"safe list",
         SafeList::url(),
         GeneralPane::RuleFile::safeList,
         [](const CurrentPolicies& p) { return p.safeListProblem(); },
         "item 2 is not a text",
         kGoodSafeList},
        {"policies",
         Policies::url(),
         GeneralPane::RuleFile::policies,
         [](const CurrentPolicies& p) { return p.policiesProblem(); },
         "policy 1 has \"safeList\" that is not true or false",
         kGoodPolicies},
    };
    GeneralPane pane(GeneralPane::Options{{}, {}, &store->folderPolicies()});
    // The card of rule-file problems is the pane's first; its rows are named as the files' rows.
    const auto problemCard = [&pane] { return pane.findChild<SectionCard*>(QStringLiteral("ruleFileProblems")); };
    const auto rowOf = [&](GeneralPane::RuleFile row) {
        const QString title = row == GeneralPane::RuleFile::safeList ? "Safe list" : "Per-project policies";
        for (auto* r : pane.findChildren<SettingRow*>())
            if (r->label()->text() == title && !problemCard()->isAncestorOf(r))
                return r;
        return static_cast<SettingRow*>(nullptr);
    };
    ASSERT_TRUE(problemCard());
    EXPECT_EQ(pane.layout()->indexOf(problemCard()), 0);
    EXPECT_FALSE(problemCard()->isVisibleTo(&pane));
    const auto problemRowOf = [&](GeneralPane::RuleFile row) {
        const QString title = row == GeneralPane::RuleFile::safeList ? "Safe list" : "Per-project policies";
        if (!problemCard()->isVisibleTo(&pane))
            return static_cast<SettingRow*>(nullptr);
        for (auto* r : problemCard()->findChildren<SettingRow*>())
            if (r->label()->text() == title)
                return r;
        return static_cast<SettingRow*>(nullptr);
    };
    const CurrentPolicies& rules = store->folderPolicies();
    ASSERT_TRUE(allowedByARule()) << "the good files allow a safe-list command";

    for (const File& file : files) {
        for (const Breakage& breakage : breakages) {
            SCOPED_TRACE(std::string(file.name) + ": " + breakage.name);
            const std::string said = breakage.said.empty() ? file.wrongTypes : breakage.said;
            breakage.breakIt(file.path);
            const std::string broken = snapshot(file.path);
            // An editor's save may pass through other states (an emptied file) on its way.
            ASSERT_TRUE(spinUntil([&] {
                const auto problem = file.problem(rules);
                return problem && problem->find(said) != std::string::npos;
            })) << file.problem(rules).value_or("<no problem>");
            // Once seen, a broken file is not read again and again: reads stop until it changes.
            EXPECT_TRUE(readsStop());

            // The safe-list command is put to the user, not allowed.
            EXPECT_FALSE(allowedByARule());
            // Why is said first thing in the pane, as a warning; the file's own row points there.
            SettingRow* top = problemRowOf(file.row);
            ASSERT_TRUE(top);
            EXPECT_EQ(top->caption()->text(), GeneralPane::problemLine(file.row, file.problem(rules)));
            EXPECT_NE(top->caption()->text().indexOf(QString::fromStdString(said)), -1)
                << top->caption()->text().toStdString();
            EXPECT_EQ(top->captionTone(), SettingRow::Tone::warning);
            EXPECT_EQ(top->caption()->palette().color(QPalette::WindowText), CVColor::amber());
            SettingRow* row = rowOf(file.row);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->caption()->text(), GeneralPane::rowCaption(file.row, true));
            EXPECT_EQ(row->captionTone(), SettingRow::Tone::warning);
            EXPECT_EQ(snapshot(file.path), broken) << "the user's file is never touched";

            // Set right, it counts again at once, and the row says what it says normally.
            if (breakage.setRight)
                breakage.setRight(file.path);
            if (fs::is_directory(file.path))
                fs::remove(file.path);
            else
                fs::permissions(file.path, fs::perms::owner_read | fs::perms::owner_write);
            write(file.path, file.good);
            ASSERT_TRUE(spinUntil([&] { return !file.problem(rules).has_value(); }));
            EXPECT_TRUE(allowedByARule());
            EXPECT_EQ(row->caption()->text(), GeneralPane::rowCaption(file.row, false));
            EXPECT_EQ(row->captionTone(), SettingRow::Tone::plain);
            EXPECT_NE(row->caption()->palette().color(QPalette::WindowText), CVColor::amber());
            EXPECT_FALSE(problemCard()->isVisibleTo(&pane));
        }
    }
}

TEST(GeneralPaneProblemLine, SaysWhichFileWhyAndWhatHoldsMeanwhile)
{
    using File = GeneralPane::RuleFile;
    struct Case
    {
        File file;
        std::optional<std::string> problem;
        std::optional<QString> top;
        QString row;
    };
    const Case cases[] = {
        {File::safeList, std::nullopt, std::nullopt, "The patterns that qualify. Plain JSON."},
        {File::policies,
         std::nullopt,
         std::nullopt,
         "Strict folders can disable Bypass / Always Allow / the safe list by path prefix."},
        {File::safeList,
         "not valid JSON at line 3, column 7",
         "safelist.json is not used: not valid JSON at line 3, column 7. It approves nothing until it is fixed.",
         "Not used now: why is at the top of this pane."},
        {File::policies,
         "it is empty",
         "policies.json is not used: it is empty. Every folder is strict until it is fixed.",
         "Not used now: why is at the top of this pane."},
        {File::policies,
         "cannot trust /home/u/.corvelle/data/policies.json: anyone can write it (mode 0666)",
         "policies.json is not used: cannot trust /home/u/.corvelle/data/policies.json: anyone can write it (mode "
         "0666). Every folder is strict until it is fixed.",
         "Not used now: why is at the top of this pane."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem.value_or("fine"));
        EXPECT_EQ(GeneralPane::problemLine(c.file, c.problem), c.top);
        EXPECT_EQ(GeneralPane::rowCaption(c.file, c.problem.has_value()), c.row);
    }
}

TEST_F(BrokenRuleFilesTest, BrokenPoliciesHoldTheTimedAndTheSessionBypass)
{
    // A session put into bypass, and a timed bypass for the next hour: each allows a command no
    // safe-list pattern covers while the policies read.
    CVSettings::undoSeconds.set(0);
    const std::string session = "bypassed";
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = session;
        m.tool = "Bash";
        m.detail = "make";
        m.cwd = "/work/app";
        store->enqueue(PendingApproval{"entering", m, [](const CVReply&) {}, clock.now()});
        ASSERT_EQ(store->pending().size(), 1u);
        store->resolve(testRoad(), store->pending().front(), CVDecision::bypass);
        ASSERT_EQ(store->bypassedSessions().size(), 1u);
    }
    struct Bypass
    {
        const char* name;
        std::optional<std::string> session;
        double timedUntil;
    };
    const Bypass bypasses[] = {
        {"session bypass", session, 0},
        {"timed bypass", std::nullopt, clock.now() + 3600},
    };
    for (const Bypass& bypass : bypasses) {
        SCOPED_TRACE(bypass.name);
        CVSettings::yoloUntil.set(bypass.timedUntil);
        ASSERT_TRUE(allowedByARule("make", bypass.session));

        write(Policies::url(), R"([{"prefix":"/","safeList":true,"bypass":true,"alwaysAllow":true,"bypass":false}])");
        ASSERT_TRUE(spinUntil([&] { return store->folderPolicies().policiesProblem().has_value(); }));
        EXPECT_FALSE(allowedByARule("make", bypass.session)) << "every folder is strict, bypasses included";

        write(Policies::url(), kGoodPolicies);
        ASSERT_TRUE(spinUntil([&] { return !store->folderPolicies().policiesProblem().has_value(); }));
        EXPECT_TRUE(allowedByARule("make", bypass.session));
    }
}
