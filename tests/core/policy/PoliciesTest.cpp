/*
 * Tests Policies: choosing a folder policy by the longest prefix of the working directory, loading
 * policies.json from the data folder under a temporary HOME, and making every folder strict, with
 * the reason logged, when that file exists but cannot be used. ScopedHome changes only HOME, which
 * policyFor needs for tilde expansion. TemporaryHome gives a fresh home with the data folder
 * already created. putPolicies writes the file and stamps it with a given time. Policy is built
 * positionally as prefix, safeList, bypass, alwaysAllow, the same order as the JSON keys in the
 * files written here.
 */
#include "core/policy/Policies.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/protocol/CVPaths.h"
#include "support/ScopedEnv.h"
#include "support/ScopedNoFileOverride.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// Points HOME elsewhere for the life of the object.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string& home)
        : m_home("HOME", std::string(home))
    {
    }

private:
    // Holds the HOME override; the previous value is restored when this member is destroyed.
    corvelle::testing::ScopedEnv m_home;
};

class TemporaryHome
{
public:
    // Members are built before the constructor body runs, so CVPaths::data() already resolves
    // under the temporary home. Creating the folder lets putPolicies open the file.
    TemporaryHome()
    {
        fs::create_directories(CVPaths::data());
    }

private:
    corvelle::testing::ScopedTempHome m_home{"cv-policies"};
};

// Gives every rewrite its own timestamp, even when several writes fall within one real second.
// Callers pass increasing values such as 1000, 2000 and 3000.
void putPolicies(const std::string& content, time_t seconds)
{
    const fs::path path = Policies::url();
    std::ofstream(path, std::ios::trunc) << content;
    // The first entry is the access time and the second the modification time, both set to the
    // same whole second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// All three flags are false, matching a file entry whose flags are all false.
Policy strict(const std::string& prefix)
{
    return Policy{prefix, false, false, false};
}

// Only safeList is true.
Policy onlySafeList(const std::string& prefix)
{
    return Policy{prefix, true, false, false};
}

// Counts the captured lines containing the text, so a test can require that a message was logged
// exactly once across repeated reads.
std::size_t countLines(const ScopedLogCapture& log, const std::string& line)
{
    std::size_t count = 0;
    for (const auto& l : log.lines())
        count += l.find(line) != std::string::npos;
    return count;
}

} // namespace

// Length is measured on the prefix as written, not on its expansion. "~/w" has 3 characters and
// loses to "/Users/me", which has 9, even though it expands to "/Users/me/w" with 11. On a tie the
// earlier policy wins. Matching is plain string prefixing, so "/Users/me/app" matches
// "/Users/me/application". No cwd always gives the default, even when an empty prefix is stored.
TEST(Policies, PolicyForPicksTheLongestMatchingPrefixAsWritten)
{
    ScopedHome home("/Users/me");
    struct Case
    {
        const char* name;
        std::optional<std::string> cwd;
        std::vector<Policy> policies;
        Policy expected;
    };
    // Empty prefix with every flag true, which the last check below shows equals defaultPolicy().
    const Policy all = Policy{"", true, true, true};
    const Case cases[] = {
        {"nothing stored", "/Users/me/x", {}, Policies::defaultPolicy()},
        {"no cwd, nothing stored", std::nullopt, {}, Policies::defaultPolicy()},
        {"no cwd ignores even the empty prefix", std::nullopt, {strict("")}, Policies::defaultPolicy()},
        {"no match", "/tmp/x", {strict("/Users/me/work")}, Policies::defaultPolicy()},
        {"empty prefix matches everything", "/tmp/x", {strict("")}, strict("")},
        {"empty prefix loses to any other match", "/a/b", {strict(""), onlySafeList("/a")}, onlySafeList("/a")},
        {"tilde expands to home", "/Users/me/work/prod/app", {strict("~/work/prod")}, strict("~/work/prod")},
        {"longer as written wins over a longer expansion",
         "/Users/me/w/x",
         {strict("~/w"), onlySafeList("/Users/me")},
         onlySafeList("/Users/me")},
        {"tie goes to the earlier", "/ab/cd", {strict("/ab"), onlySafeList("/ab")}, strict("/ab")},
        {"tie goes to the earlier, other order", "/ab/cd", {onlySafeList("/ab"), strict("/ab")}, onlySafeList("/ab")},
        {"plain text prefix ignores path components",
         "/Users/me/application",
         {strict("/Users/me/app")},
         strict("/Users/me/app")},
        {"case-sensitive", "/users/me/work", {strict("/Users/me/work")}, Policies::defaultPolicy()},
        {"every tilde is replaced", "/x/Users/me/y/Users/me", {strict("/x~/y~")}, strict("/x~/y~")},
        {"prefix longer than cwd", "/Users/me", {strict("/Users/me/")}, Policies::defaultPolicy()},
        {"empty cwd matches only the empty prefix", "", {strict("/"), onlySafeList("")}, onlySafeList("")},
        {"empty cwd without empty prefix", "", {strict("/")}, Policies::defaultPolicy()},
        {"default-looking stored policy", "/z", {all}, all},
        // Characters, not bytes: "/é" is two characters and loses to the three of "/ab".
        {"length counts characters",
         "/\xc3\xa9/ab",
         {strict("/\xc3\xa9/"), onlySafeList("/\xc3\xa9/a")},
         onlySafeList("/\xc3\xa9/a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Policies::policyFor(c.cwd, c.policies), c.expected);
    }
    // Because the default is this all-true value, the "default-looking stored policy" case cannot
    // be told apart from the default by value alone.
    EXPECT_EQ(Policies::defaultPolicy(), all);
}

// A HOME ending in a slash must still expand "~/w" to "/Users/me/w" so that it matches
// "/Users/me/w/x".
TEST(Policies, HomeWithATrailingSlashExpandsWithoutADoubleSlash)
{
    ScopedHome home("/Users/me/");
    EXPECT_EQ(Policies::policyFor("/Users/me/w/x", {strict("~/w")}), strict("~/w"));
}

// The file lives at data()/policies.json, and no file means no policies. Unknown keys such as
// "note" are ignored. Each rewrite with a newer timestamp is seen by the next load().
TEST(Policies, LoadReadsTheUsersFile)
{
    TemporaryHome home;
    EXPECT_EQ(Policies::url(), CVPaths::data() / "policies.json");
    EXPECT_TRUE(Policies::load().empty());

    putPolicies(R"([{"prefix": "~/work/prod", "safeList": false, "bypass": false, "alwaysAllow": false, "note": 1},
                    {"prefix": "/srv", "safeList": true, "bypass": false, "alwaysAllow": true}])",
                1000);
    EXPECT_EQ(Policies::load(), (std::vector<Policy>{strict("~/work/prod"), Policy{"/srv", true, false, true}}));

    // An edit takes effect at the next call.
    putPolicies("[]", 2000);
    EXPECT_TRUE(Policies::load().empty());
    putPolicies(R"([{"prefix": "/a", "safeList": false, "bypass": true, "alwaysAllow": true}])", 3000);
    EXPECT_EQ(Policies::load(), (std::vector<Policy>{Policy{"/a", false, true, true}}));
}

// For each unusable content, read() reports found, no policies and the exact problem text.
// policyFor then gives the strict policy, with or without a cwd. A second read equals the first,
// the log line appears once, and the file is never changed. A denied read, a folder that cannot be
// searched and a folder that has vanished are also strict, the last two with found false. Only a
// plainly missing file gives the default silently.
TEST(Policies, AFileThatCannotBeUsedMakesEveryFolderStrictSaysWhyAndIsLoggedOncePerChange)
{
    TemporaryHome home;
    struct Case
    {
        const char* name;
        const char* content;
        std::string problem;
    };
    const Case cases[] = {
        {"second element lacks a key",
         R"([{"prefix": "/a", "safeList": false, "bypass": false, "alwaysAllow": false},
             {"prefix": "/b", "safeList": false, "bypass": false}])",
         "policy 2 lacks \"alwaysAllow\""},
        {"wrong type",
         R"([{"prefix": "/a", "safeList": "no", "bypass": false, "alwaysAllow": false}])",
         "policy 1 has \"safeList\" that is not true or false"},
        {"null value",
         R"([{"prefix": "/a", "safeList": null, "bypass": false, "alwaysAllow": false}])",
         "policy 1 lacks \"safeList\""},
        {"a number for the prefix",
         R"([{"prefix": 7, "safeList": true, "bypass": true, "alwaysAllow": true}])",
         "policy 1 has \"prefix\" that is not a text"},
        {"object instead of array",
         R"({"prefix": "/a", "safeList": false, "bypass": false, "alwaysAllow": false})",
         "it is not a list (a JSON array) of policies"},
        {"not JSON", "[\n  {", "not valid JSON at line 2, column 4"},
        {"a trailing comma",
         "[\n{\"prefix\": \"/a\", \"safeList\": true, \"bypass\": true, \"alwaysAllow\": true},\n]",
         "not valid JSON at line 3, column 1"},
        {"empty", "", "it is empty"},
        {"blank", " \n\t", "it is empty"},
        // A reader keeps the last of the two: "/" would be permissive in silence.
        {"a repeated key",
         "[\n  {\"prefix\": \"/\", \"safeList\": false, \"bypass\": false, \"alwaysAllow\": false, \"safeList\": "
         "true}\n]",
         "the key \"safeList\" is repeated at line 2, column 77 (only one value can count)"},
        {"a repeated key with escapes in it",
         R"([{"prefix": "/a", "p\"x": 1, "p\"x": 2, "safeList": true, "bypass": true, "alwaysAllow": true}])",
         R"(the key "p\"x" is repeated at line 1, column 30 (only one value can count))"},
    };
    // Starts at 1000 and grows by 1000 before each write, so every case's file is newer than the
    // one before it.
    time_t time = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        putPolicies(c.content, time += 1000);
        const Policies::Stored stored = Policies::read();
        EXPECT_TRUE(stored.policies.empty());
        EXPECT_TRUE(stored.found);
        EXPECT_EQ(stored.problem, c.problem);
        EXPECT_EQ(Policies::policyFor(std::string("/anywhere"), stored), Policies::strictPolicy());
        // No cwd gets the strict policy too, unlike the valid-file case where no cwd gives the
        // default.
        EXPECT_EQ(Policies::policyFor(std::nullopt, stored), Policies::strictPolicy());
        // Equal results from a second read of the unchanged file pair with the single log line
        // checked below.
        EXPECT_EQ(Policies::read(), stored);
        EXPECT_EQ(
            countLines(log, "Corvelle: policies.json not used, every folder is strict until it reads: " + c.problem),
            1u);
        EXPECT_EQ(readFile(Policies::url()), c.content) << "never repaired";
    }

    // A file its reader may not read, as any user but root finds a file of mode 000.
    {
        putPolicies("[]", time += 1000);
        // Mode 000 leaves nobody but a privileged user able to read the file.
        fs::permissions(Policies::url(), fs::perms::none);
        const corvelle::testing::ScopedNoFileOverride asAnyUser;
        const Policies::Stored stored = Policies::read();
        EXPECT_EQ(stored.problem, "cannot read " + Policies::url().string() + ": Permission denied");
        EXPECT_EQ(Policies::policyFor(std::string("/anywhere"), stored), Policies::strictPolicy());
    }
    // Owner read and write restore readability. The "[]" written earlier then parses with no
    // problem, even though the timestamp is unchanged.
    fs::permissions(Policies::url(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Policies::read().problem, std::nullopt) << "a change of mode alone is seen";

    // A folder that cannot be searched hides whether the file is there, and a data folder seen
    // once and then gone (a mount that went away): neither is "no policies".
    const fs::path folder = Policies::url().parent_path();
    struct Look
    {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> setRight;
        std::string problem;
    };
    // Each entry breaks the folder, expects a problem, then repairs it and expects the problem to
    // clear.
    const Look looks[] = {
        {"unsearchable folder",
         [&] { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_write); },
         [&] { fs::permissions(folder, fs::perms::owner_all); },
         "cannot look at " + Policies::url().string() + ": Permission denied"},
        {"folder gone",
         [&] { fs::remove_all(folder); },
         [&] {
             // Recreates the folder and writes an empty list with a newer timestamp, so the next
             // read succeeds.
             fs::create_directories(folder);
             putPolicies("[]", time += 1000);
         },
         "cannot read " + Policies::url().string() + ": its folder " + folder.string() + " is gone"},
    };
    for (const auto& look : looks) {
        SCOPED_TRACE(look.name);
        ScopedLogCapture log;
        look.breakIt();
        {
            const corvelle::testing::ScopedNoFileOverride asAnyUser;
            const Policies::Stored stored = Policies::read();
            EXPECT_EQ(stored.problem, look.problem);
            // The file's presence could not be established, so found is false even though the
            // policy is strict.
            EXPECT_FALSE(stored.found);
            EXPECT_EQ(Policies::policyFor(std::string("/anywhere"), stored), Policies::strictPolicy());
            EXPECT_EQ(Policies::read(), stored);
        }
        EXPECT_EQ(
            countLines(log, "Corvelle: policies.json not used, every folder is strict until it reads: " + look.problem),
            1u);
        look.setRight();
        EXPECT_EQ(Policies::read().problem, std::nullopt) << "cleared once the file can be read";
    }

    // A missing file is ordinary and not logged: every folder gets the default policy.
    ScopedLogCapture log;
    // A normal removal, with the folder in place, so this is the ordinary missing-file case.
    fs::remove(Policies::url());
    const Policies::Stored missing = Policies::read();
    EXPECT_FALSE(missing.found);
    EXPECT_FALSE(missing.problem);
    EXPECT_EQ(Policies::policyFor(std::string("/anywhere"), missing), Policies::defaultPolicy());
    EXPECT_TRUE(log.lines().empty());
}

// The second TemporaryHome changes HOME while the first still exists. load() then finds no file,
// so the path is worked out from HOME at each call.
TEST(Policies, LoadFollowsHome)
{
    TemporaryHome first;
    putPolicies(R"([{"prefix": "/a", "safeList": false, "bypass": false, "alwaysAllow": false}])", 1000);
    EXPECT_EQ(Policies::load().size(), 1u);
    TemporaryHome second;
    EXPECT_TRUE(Policies::load().empty());
}
