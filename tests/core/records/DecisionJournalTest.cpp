#include "core/records/DecisionJournal.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;
using TempFolder = corvelle::testing::ScopedTempDir;

namespace
{

ActivityTimelineEntry decision(const std::string& id, const std::string& outcome)
{
    return ActivityTimelineEntry(id,
                                 1'800'000'000.0,
                                 "session-" + id,
                                 "claude",
                                 ActivityTimelineEntry::Origin::hook,
                                 ActivityTimelineEntry::Kind::approvalDecision,
                                 outcome == "allow" ? "Allowed once" : "Approval denied",
                                 "rm -rf build",
                                 "Bash",
                                 outcome);
}

std::vector<std::string> ids(const DecisionJournal::Contents& contents)
{
    std::vector<std::string> out;
    for (const auto& d : contents.decisions)
        out.push_back(d.entry.id());
    return out;
}

} // namespace

TEST(DecisionJournal, TheLineIsInTheFileBeforeTheAnswerLeaves)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    DecisionJournal journal(file);
    std::vector<std::vector<std::string>> seenAtAnswer;
    for (const char* id : {"A", "B", "C"}) {
        journal.record(decision(id, "allow"), "approved", [&] {
            // What a crash right now would leave on disk.
            seenAtAnswer.push_back(ids(DecisionJournal::read(file)));
        });
    }
    journal.sync();
    const std::vector<std::vector<std::string>> expected = {{"A"}, {"A", "B"}, {"A", "B", "C"}};
    EXPECT_EQ(seenAtAnswer, expected);

    const auto contents = DecisionJournal::read(file);
    ASSERT_EQ(contents.decisions.size(), 3u);
    EXPECT_EQ(contents.decisions[1].entry, decision("B", "allow")) << "the whole record survives";
    EXPECT_EQ(contents.decisions[1].count, "approved");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the agents' commands";
}

TEST(DecisionJournal, ReadsWhatACrashOrAHandLeft)
{
    const std::string a = dumpJson(Json{{"record", toJson(decision("A", "allow"))}, {"count", "approved"}});
    const std::string b = dumpJson(Json{{"record", toJson(decision("B", "deny"))}});
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> decisions;
        std::vector<std::string> counted;
        std::size_t unread;
    };
    const std::vector<Case> cases = {
        {"empty", "", {}, {}, 0},
        {"a last line cut short", a + "\n" + b.substr(0, b.size() / 2), {"A"}, {}, 1},
        {"a whole last line without its end", a + "\n" + b, {"A"}, {}, 1},
        {"a broken line between good ones", a + "\n{\"record\":\n" + b + "\n", {"A", "B"}, {}, 1},
        {"a record of the wrong shape", "{\"record\":{\"id\":1}}\n" + b + "\n", {"B"}, {}, 1},
        {"counted markers anywhere",
         "{\"counted\":[\"A\"]}\n" + a + "\n{\"counted\":[\"B\",\"X\"]}\n",
         {"A"},
         {"A", "B", "X"},
         0},
        {"blank lines", "\n\n" + a + "\n\n", {"A"}, {}, 0},
        {"a counting line",
         a + "\n{\"counting\":[\"A\"],\"file\":\"stats-2025-03.json\",\"after\":{\"12\":{\"approved\":5}}}\n",
         {"A"},
         {},
         0},
        {"counting lines naming a path, no file or a bad value",
         "{\"counting\":[\"A\"],\"file\":\"../stats-2025-03.json\",\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"file\":\"..\",\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"after\":{}}\n"
         "{\"counting\":[\"A\"],\"file\":\"stats-2025-03.json\",\"after\":{\"12\":{\"approved\":\"5\"}}}\n",
         {},
         {},
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path file = temp.path() / "decisions.journal";
        std::ofstream(file, std::ios::binary) << c.text;
        const auto contents = DecisionJournal::read(file);
        EXPECT_EQ(ids(contents), c.decisions);
        EXPECT_EQ(std::vector<std::string>(contents.counted.begin(), contents.counted.end()), c.counted);
        EXPECT_EQ(contents.unreadLines, c.unread);
    }
    EXPECT_TRUE(DecisionJournal::read("/nonexistent/decisions.journal").decisions.empty());
}

TEST(DecisionJournal, ALineCutShortByACrashDoesNotSwallowTheNextOne)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    const std::string a = dumpJson(Json{{"record", toJson(decision("A", "allow"))}, {"count", "approved"}});
    std::ofstream(file, std::ios::binary) << a << "\n" << a.substr(0, 40);

    DecisionJournal journal(file);
    journal.record(decision("B", "deny"), "denied", nullptr);
    journal.sync();
    EXPECT_TRUE(journal.markCounting({"B"}, temp.path() / "stats-2025-03.json", {{"12", {{"denied", 1}}}}));
    const auto contents = DecisionJournal::read(file);
    EXPECT_EQ(ids(contents), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(contents.countings.size(), 1u);
    EXPECT_EQ(contents.countings[0].ids, std::vector<std::string>{"B"});
    EXPECT_EQ(contents.countings[0].file, "stats-2025-03.json") << "the name alone";
    EXPECT_EQ(contents.countings[0].after.at("12").at("denied"), 1);
    EXPECT_EQ(contents.unreadLines, 0u);
}

TEST(DecisionJournal, ClearedItStartsOverAndAnEarlierRunsFileIsEmptiedToo)
{
    TempFolder temp;
    const fs::path file = temp.path() / "decisions.journal";
    {
        DecisionJournal earlier(file);
        earlier.record(decision("A", "allow"), "approved", nullptr);
    }
    DecisionJournal journal(file);
    EXPECT_EQ(ids(DecisionJournal::read(file)), std::vector<std::string>{"A"});
    ASSERT_TRUE(journal.clear()) << "a file this run never wrote";
    EXPECT_EQ(readFile(file), "");
    journal.record(decision("B", "allow"), "approved", nullptr);
    journal.sync();
    ASSERT_TRUE(journal.clear());
    journal.record(decision("C", "deny"), "denied", nullptr);
    journal.sync();
    EXPECT_EQ(ids(DecisionJournal::read(file)), std::vector<std::string>{"C"});

    DecisionJournal never(temp.path() / "never-written.journal");
    EXPECT_TRUE(never.clear()) << "nothing to empty";
}

TEST(DecisionJournal, OneThatCannotBeWrittenStillAnswersAndSaysSoOnce)
{
    TempFolder temp;
    // A folder where the file should be: no mode makes root's writes fail, this does.
    const fs::path file = temp.path() / "decisions.journal";
    fs::create_directories(file);
    ScopedLogCapture log;
    DecisionJournal journal(file);
    int answered = 0;
    for (const char* id : {"A", "B"})
        journal.record(decision(id, "allow"), "approved", [&] { ++answered; });
    journal.sync();
    EXPECT_EQ(answered, 2) << "the agent is never held back by a disk";
    std::size_t said = 0;
    for (const auto& line : log.lines())
        said += line.find("decisions not journaled in " + file.string()) != std::string::npos;
    EXPECT_EQ(said, 1u);
}

TEST(DecisionJournal, TheMonthFilesTellWhichMarkedCountsWentIn)
{
    // Marked: A and B to March's file, leaving day 12's "approved" at 5; C to April's, leaving
    // day 1's "denied" at 1 and "approved" at 2; O by an earlier version's "counted" line.
    const std::string journal = "{\"counted\":[\"O\"]}\n"
                                "{\"counting\":[\"A\",\"B\"],\"file\":\"stats-2025-03.json\","
                                "\"after\":{\"12\":{\"approved\":5}}}\n"
                                "{\"counting\":[\"C\"],\"file\":\"stats-2025-04.json\","
                                "\"after\":{\"01\":{\"approved\":2,\"denied\":1}}}\n";
    struct Case
    {
        const char* name;
        const char* march;
        const char* april;
        std::set<std::string> counted;
    };
    const std::vector<Case> cases = {
        {"no month file", nullptr, nullptr, {"O"}},
        {"March before its write", R"({"12":{"approved":3}})", nullptr, {"O"}},
        {"March written", R"({"12":{"approved":5}})", nullptr, {"A", "B", "O"}},
        {"March written, and later writes on top",
         R"({"12":{"approved":9},"13":{"approved":1}})",
         nullptr,
         {"A", "B", "O"}},
        {"another day holds the value", R"({"12":{"approved":4},"13":{"approved":5}})", nullptr, {"O"}},
        {"another counter holds the value", R"({"12":{"approved":4,"denied":5}})", nullptr, {"O"}},
        {"April half there", R"({"12":{"approved":4}})", R"({"01":{"approved":2}})", {"O"}},
        {"April written, March not", R"({"12":{"approved":4}})", R"({"01":{"approved":2,"denied":1}})", {"C", "O"}},
        {"a March file that does not read", R"({"12":{"approved":5})", nullptr, {"O"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        std::ofstream(temp.path() / "decisions.journal", std::ios::binary) << journal;
        if (c.march)
            std::ofstream(temp.path() / "stats-2025-03.json", std::ios::binary) << c.march;
        if (c.april)
            std::ofstream(temp.path() / "stats-2025-04.json", std::ios::binary) << c.april;
        const auto contents = DecisionJournal::read(temp.path() / "decisions.journal");
        ASSERT_EQ(contents.unreadLines, 0u);
        EXPECT_EQ(DecisionJournal::countedIDs(contents, temp.path()), c.counted);
    }
}
