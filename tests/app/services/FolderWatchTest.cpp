#include "app/services/FolderWatch.h"

#include "support/AppTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace corvelle;
using corvelle::testing::spinUntil;
namespace fs = std::filesystem;

namespace
{

constexpr auto kWait = std::chrono::seconds(15);
constexpr auto kSettle = std::chrono::milliseconds(50);

void append(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app) << text;
}

// Watches three places below a temporary folder: a tree of dated folders, a folder's one named
// file, and a tree that does not exist yet.
class FolderWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(logs());
        fs::create_directories(index().parent_path());
        m_watch = std::make_unique<FolderWatch>(
            &m_receiver,
            std::vector<FolderWatch::Place>{{logs(), 3, std::nullopt},
                                            {index().parent_path(), 0, index().filename().string()},
                                            {later(), 1, std::nullopt}},
            [this](std::size_t place) { ++m_reports[place]; },
            kSettle);
        ASSERT_TRUE(m_watch->watching());
        // Each place is reported once its watch is set up.
        ASSERT_TRUE(spinUntil([&] { return m_reports[0] == 1 && m_reports[1] == 1 && m_reports[2] == 1; }, kWait));
        append(logs() / "ready.jsonl", "x\n");
        ASSERT_TRUE(spinUntil([&] { return m_reports[0] == 2; }, kWait));
    }

    fs::path logs() const
    {
        return m_folder.path() / "codex" / "sessions";
    }
    fs::path index() const
    {
        return m_folder.path() / "codex" / "session_index.jsonl";
    }
    fs::path later() const
    {
        return m_folder.path() / "claude" / "projects";
    }

    // Waits until `place` has a report it did not have before `act`.
    ::testing::AssertionResult reportsAfter(std::size_t place, const std::function<void()>& act)
    {
        const int before = m_reports[place];
        act();
        if (spinUntil([&] { return m_reports[place] > before; }, kWait))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no report for place " << place;
    }

    corvelle::testing::ScopedTempDir m_folder{"cv-folder-watch"};
    QObject m_receiver;
    std::map<std::size_t, int> m_reports;
    std::unique_ptr<FolderWatch> m_watch;
};

TEST_F(FolderWatchTest, ReportsEachKindOfChangeWhereItHappens)
{
    struct Case
    {
        const char* what;
        std::size_t place;
        std::function<void()> act;
    };
    const std::vector<Case> cases{
        {"a file appended to", 0, [&] { append(logs() / "ready.jsonl", "more\n"); }},
        {"a file in a new dated folder", 0, [&] { append(logs() / "2026" / "12" / "15" / "a.jsonl", "x\n"); }},
        {"that file appended to, three levels down",
         0,
         [&] { append(logs() / "2026" / "12" / "15" / "a.jsonl", "y\n"); }},
        {"a file removed", 0, [&] { fs::remove(logs() / "ready.jsonl"); }},
        {"the named file written", 1, [&] { append(index(), "{}\n"); }},
        {"the named file replaced by a rename",
         1,
         [&] {
             append(index().string() + ".tmp", "{}\n");
             fs::rename(index().string() + ".tmp", index());
         }},
        {"a folder that did not exist made, with a file", 2, [&] { append(later() / "project" / "s.jsonl", "x\n"); }},
        {"a file in it appended to", 2, [&] { append(later() / "project" / "s.jsonl", "y\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(reportsAfter(c.place, c.act));
    }
}

TEST_F(FolderWatchTest, OnlyTheNamedFileCountsAndEachPlaceIsReportedApart)
{
    // Another file beside the named one, then the named one: one report for the named file's
    // place, none for the logs.
    const int logsBefore = m_reports[0];
    append(index().parent_path() / "history.jsonl", "x\n");
    const int indexBefore = m_reports[1];
    EXPECT_TRUE(reportsAfter(1, [&] { append(index(), "{}\n"); }));
    EXPECT_EQ(m_reports[1], indexBefore + 1) << "the other file's change counted";
    EXPECT_EQ(m_reports[0], logsBefore);
}

TEST_F(FolderWatchTest, AFolderRemovedAndMadeAgainIsWatchedAgain)
{
    EXPECT_TRUE(reportsAfter(0, [&] { fs::remove_all(logs()); }));
    EXPECT_TRUE(reportsAfter(0, [&] { append(logs() / "2026" / "new.jsonl", "x\n"); }));
    EXPECT_TRUE(reportsAfter(0, [&] { append(logs() / "2026" / "new.jsonl", "y\n"); }));
}

TEST(FolderWatchChase, AFolderMadeLevelByLevelUnderAWatchedParentIsWatchedOnceItIsThere)
{
    // The watch moves down the path one parent at a time while the folders are made; a level made
    // between looking and watching must not be lost. Each round makes eight levels as fast as it
    // can, so the watch falls behind somewhere in most rounds.
    corvelle::testing::ScopedTempDir folder{"cv-folder-chase"};
    QObject receiver;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::path place = folder.path() / ("r" + std::to_string(round));
        std::vector<fs::path> levels{place};
        for (int level = 0; level < 8; ++level) {
            place /= "l" + std::to_string(level);
            levels.push_back(place);
        }
        int reports = 0;
        FolderWatch watch(
            &receiver, {{place, 0, std::nullopt}}, [&](std::size_t) { ++reports; }, kSettle);
        ASSERT_TRUE(spinUntil([&] { return reports == 1; }, kWait)) << "the first report";
        for (const fs::path& level : levels)
            fs::create_directory(level);
        append(place / "a.jsonl", "x\n");
        ASSERT_TRUE(spinUntil([&] { return reports >= 2; }, kWait)) << "the folder's appearance";
        const auto quiet = std::chrono::steady_clock::now() + 2 * kSettle;
        spinUntil([&] { return std::chrono::steady_clock::now() > quiet; }, kWait);
        const int before = reports;
        append(place / "a.jsonl", "y\n");
        EXPECT_TRUE(spinUntil([&] { return reports > before; }, kWait)) << "a write in the folder";
    }
}

TEST_F(FolderWatchTest, ABurstOfWritesIsOneReportAndNoneComesAfterStop)
{
    const int before = m_reports[0];
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        append(logs() / "burst.jsonl", "line\n");
    const auto wrote = std::chrono::steady_clock::now() - began;
    ASSERT_TRUE(spinUntil([&] { return m_reports[0] > before; }, kWait));
    // Each report gathers 50 ms of changes after its first: a machine that takes long over the
    // writes may split the burst into one report per 50 ms of writing (and one more at either
    // end, and one when the watch reads the queue late), never into one per write.
    const auto settled = [&] { return std::chrono::steady_clock::now() - began > wrote + 10 * kSettle; };
    EXPECT_TRUE(spinUntil(settled, kWait));
    const auto slices = static_cast<int>(wrote / kSettle);
    EXPECT_LE(m_reports[0] - before, slices + 3)
        << "the writes took " << std::chrono::duration_cast<std::chrono::milliseconds>(wrote).count() << " ms";

    m_watch->stop();
    const int stopped = m_reports[0];
    append(logs() / "after.jsonl", "x\n");
    QCoreApplication::processEvents();
    EXPECT_EQ(m_reports[0], stopped);
}

} // namespace
