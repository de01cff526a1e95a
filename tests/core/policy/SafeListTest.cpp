#include "core/policy/SafeList.h"

#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "support/ScopedNoFileOverride.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// A temporary folder that serves as HOME for the life of the fixture.
class SafeListTest : public ::testing::Test
{
protected:
    static void put(const std::string& content, time_t seconds)
    {
        std::ofstream(SafeList::url(), std::ios::trunc) << content;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, SafeList::url().c_str(), times, 0), 0);
    }
    static std::string content()
    {
        return readFile(SafeList::url()).value_or("<none>");
    }

    corvelle::testing::ScopedTempHome m_temp{"cv-safelist"};
    fs::path m_home = m_temp.path();
};

const std::vector<std::string> kDefaults{"git status", "git diff", "git log", "ls", "pwd", "which"};

} // namespace

TEST(SafeList, MatchesPrefixesFollowedByABlank)
{
    struct Case
    {
        const char* name;
        std::string command;
        std::vector<std::string> patterns;
        bool expected;
    };
    const Case cases[] = {
        {"exact", "git status", kDefaults, true},
        {"with arguments", "git status --short", kDefaults, true},
        {"ls -la", "ls -la", kDefaults, true},
        {"pwd", "pwd", kDefaults, true},
        {"longer word", "git statuses", kDefaults, false},
        {"shared start", "lsof", kDefaults, false},
        {"not listed", "git push", kDefaults, false},
        {"surrounding blanks", "  pwd  ", kDefaults, true},
        {"surrounding line breaks are trimmed", "\n pwd \n", kDefaults, true},
        {"tab is no separator", "ls\tsrc", kDefaults, false},
        {"case-sensitive", "LS", kDefaults, false},
        {"empty", "", kDefaults, false},
        {"blank", "   ", kDefaults, false},
        {"dollar alone is fine", "echo $HOME", {"echo"}, true},
        {"empty pattern covers nothing", "ls", {""}, false},
        {"pattern with trailing blank needs two", "ls x", {"ls "}, false},
        {"pattern with trailing blank, two blanks", "ls  x", {"ls "}, true},
        {"later pattern", "which git", {"cat", "which"}, true},
        {"no patterns", "ls", {}, false},
        {"git diff without options", "git diff --stat HEAD~1", kDefaults, true},
        {"git diff writing a file", "git diff --output=/tmp/x", kDefaults, false},
        {"git log writing a file", "git log -p --output /tmp/x", kDefaults, false},
        {"git diff running a program", "git diff --ext-diff", kDefaults, false},
        {"git log running a program", "git log -p --ext-diff", kDefaults, false},
        {"a broader prefix of the user's own still covers", "git diff --ext-diff", {"git diff", "git"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeList::matches(c.command, c.patterns), c.expected);
    }
}

TEST(SafeList, RefusesEveryShellMetacharacter)
{
    const std::vector<std::string> everything{"ls", "echo", "cat", "rm"};
    ASSERT_TRUE(SafeList::matches("ls x", everything));
    const std::string commands[] = {
        "ls; rm x",
        "ls & rm x",
        "ls && rm x",
        "ls | head",
        "echo `date`",
        "echo $(date)",
        "cat a > b",
        "cat < a",
        "ls\nrm x",
        "ls\rrm x",
        std::string("ls \0 x", 6),
        "echo a\\ b",
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(SafeList::matches(command, everything));
    }
}

TEST(SafeList, GitPatternsCoverNoCommandTheShellRewrites)
{
    const std::vector<std::string> patterns{"git status", "git diff", "git log", "git", "echo", "ls"};
    struct Case
    {
        const char* name;
        std::string command;
        bool expected;
    };
    const Case cases[] = {
        {"double quotes inside the option", R"(git diff --out"put"=/tmp/x)", false},
        {"empty single quotes inside the option", "git diff --out''put=/tmp/x", false},
        {"variable inside the option", "git diff --outp${U}ut=/tmp/x", false},
        {"bare variable inside the option", "git log --outp$U=/tmp/x", false},
        {"quoted dash", R"(git diff --ext"-"diff)", false},
        {"ANSI-C quoting", "git diff $'--output=/tmp/x'", false},
        {"brace expansion", "git diff --out{put,}=/tmp/x", false},
        {"brace list", "git diff --{output=/tmp/x,stat}", false},
        {"glob character", "git diff --outpu?=/tmp/x", false},
        {"glob star", "git log --out*=/tmp/x", false},
        {"glob bracket", "git diff --outpu[t]=/tmp/x", false},
        {"extended glob", "git diff --outpu@(t)=/tmp/x", false},
        {"a quoted message under the user's own git pattern", R"(git commit -m "wip")", false},
        {"git status with a quoted path", "git status 'a b'", false},
        {"plain git diff still covered", "git diff --stat HEAD~1 -- src/main.cpp", true},
        {"plain git log still covered", "git log --oneline -n 5", true},
        {"the user's broad git pattern still covers plain commands", "git -C /repo status", true},
        {"other patterns keep quotes", R"(echo "hello")", true},
        {"other patterns keep a dollar", "echo $HOME", true},
        {"other patterns keep globs", "ls *.cpp", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SafeList::matches(c.command, patterns), c.expected);
    }
    // Named by its path, git is still git.
    EXPECT_FALSE(SafeList::matches(R"(/usr/bin/git diff --out"put"=/tmp/x)", {"/usr/bin/git diff"}));
    EXPECT_TRUE(SafeList::matches("/usr/bin/git diff --stat", {"/usr/bin/git diff"}));
}

TEST_F(SafeListTest, MissingFileGetsTheDefaultsWritten)
{
    fs::create_directories(CVPaths::data());
    EXPECT_EQ(SafeList::url(), CVPaths::data() / "safelist.json");
    EXPECT_EQ(SafeList::defaults(), kDefaults);
    // The file written is the file found: a second read sees the same as the first, so nobody
    // following the reads is told of a change.
    const SafeList::Stored first = SafeList::read();
    EXPECT_EQ(first.patterns, kDefaults);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(SafeList::read(), first);
    EXPECT_EQ(SafeList::patterns(), kDefaults);
    EXPECT_EQ(content(), R"(["git status","git diff","git log","ls","pwd","which"])");

    // The user's edit is picked up at the next call.
    put(R"(["make test", "ls"])", 5000);
    EXPECT_EQ(SafeList::patterns(), (std::vector<std::string>{"make test", "ls"}));
}

TEST_F(SafeListTest, WithoutADataFolderTheDefaultsAreAnswered)
{
    EXPECT_EQ(SafeList::patterns(), kDefaults);
    EXPECT_FALSE(SafeList::read().found) << "nothing could be written without the folder";
    EXPECT_FALSE(fs::exists(CVPaths::data()));
    // Once the folder appears, the next call writes the file.
    fs::create_directories(CVPaths::data());
    EXPECT_EQ(SafeList::patterns(), kDefaults);
    EXPECT_TRUE(fs::exists(SafeList::url()));
}

TEST_F(SafeListTest, AnEmptyListIsKept)
{
    fs::create_directories(CVPaths::data());
    put("[]", 1000);
    EXPECT_TRUE(SafeList::patterns().empty());
    EXPECT_EQ(content(), "[]");
}

TEST_F(SafeListTest, AFileThatCannotBeUsedCoversNothingAndIsLeftAsTheUserWroteIt)
{
    fs::create_directories(CVPaths::data());
    struct Case
    {
        const char* name;
        const char* content;
        const char* problem;
    };
    const Case cases[] = {
        {"object", R"({"patterns": ["ls"]})", "it is not a list (a JSON array) of texts"},
        {"typo", "[\"ls\",\n \"make test\",]", "not valid JSON at line 2, column 14"},
        {"not texts", R"(["ls", 3])", "item 2 is not a text"},
        {"empty", "", "it is empty"},
        {"a repeated key",
         R"(["ls", {"x": 1, "x": 2}])",
         R"(the key "x" is repeated at line 1, column 17 (only one value can count))"},
    };
    time_t time = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.content, time += 1000);
        const SafeList::Stored stored = SafeList::read();
        EXPECT_TRUE(stored.patterns.empty()) << "nothing is approved by a list that does not read";
        EXPECT_TRUE(stored.found);
        EXPECT_EQ(stored.problem, c.problem);
        EXPECT_TRUE(SafeList::patterns().empty());
        EXPECT_EQ(content(), c.content);
    }
    // A file its reader may not read, as any user but root finds a file of mode 000.
    put(R"(["ls"])", time += 1000);
    fs::permissions(SafeList::url(), fs::perms::none);
    {
        const corvelle::testing::ScopedNoFileOverride asAnyUser;
        EXPECT_TRUE(SafeList::patterns().empty());
        EXPECT_EQ(SafeList::read().problem, "cannot read " + SafeList::url().string() + ": Permission denied");
    }
    fs::permissions(SafeList::url(), fs::perms::owner_read | fs::perms::owner_write);
    // Fixing the file brings the user's list back.
    put(R"(["make test"])", time += 1000);
    EXPECT_EQ(SafeList::patterns(), (std::vector<std::string>{"make test"}));
    EXPECT_FALSE(SafeList::read().problem);

    // A folder that cannot be searched hides the file: nothing is approved, and the defaults are
    // not written over a list that may well be there.
    fs::permissions(CVPaths::data(), fs::perms::owner_read | fs::perms::owner_write);
    {
        const corvelle::testing::ScopedNoFileOverride asAnyUser;
        const SafeList::Stored stored = SafeList::read();
        EXPECT_TRUE(stored.patterns.empty());
        EXPECT_FALSE(stored.found);
        EXPECT_EQ(stored.problem, "cannot look at " + SafeList::url().string() + ": Permission denied");
    }
    fs::permissions(CVPaths::data(), fs::perms::owner_all);
    EXPECT_EQ(content(), R"(["make test"])");
    EXPECT_EQ(SafeList::patterns(), (std::vector<std::string>{"make test"}));
}

TEST_F(SafeListTest, SaveWritesAndIsReadBackAtOnce)
{
    fs::create_directories(CVPaths::data());
    put(R"(["ls"])", 1000);
    EXPECT_EQ(SafeList::patterns(), (std::vector<std::string>{"ls"}));
    SafeList::save({"cargo test", "/usr/bin/true"});
    // Even if the new file had the same modification time, the saved list is answered.
    const timespec times[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, SafeList::url().c_str(), times, 0), 0);
    EXPECT_EQ(SafeList::patterns(), (std::vector<std::string>{"cargo test", "/usr/bin/true"}));
}
