/*
 * Tests SSHRemote, which builds the ssh argument lists for a reverse socket tunnel and for
 * deploying a hook script, checks hosts and remote homes, and keeps the server list as JSON at
 * SSHRemote::url() under a temporary HOME. The argument builders are compared with exact vectors.
 * The file tests plant raw text with put, call save or load, and read the bytes back with content.
 * A refused save, or one that cannot first copy an unreadable list to the ".bak" path, must leave
 * the file as it was.
 */
#include "core/remote/SSHRemote.h"

#include "core/base/FileIO.h"
#include "core/protocol/CVPaths.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// Every argument list SSHRemote builds starts with these ssh options in this order, and sshOptions
// must return exactly this vector.
const std::vector<std::string> kOptions{
    "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=15", "-o", "ServerAliveCountMax=2"};

// Appends rest after kOptions; for example, withOptions({"--", "box"}) gives the eight option
// words followed by "--" and "box".
std::vector<std::string> withOptions(std::vector<std::string> rest)
{
    std::vector<std::string> all = kOptions;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// A temporary folder that serves as HOME, with the data folders made, for the life of the fixture.
class SSHRemoteTest : public ::testing::Test
{
protected:
    // Members are built before SetUp runs, so m_temp already exists when CVPaths::ensure makes the
    // data folders.
    void SetUp() override
    {
        EXPECT_TRUE(CVPaths::ensure().ok());
    }

    static void put(const std::string& content)
    {
        // Truncates and writes the bytes unchanged, so a test can plant text that is not JSON or
        // is not a list.
        std::ofstream(SSHRemote::url(), std::ios::trunc | std::ios::binary) << content;
    }
    static std::optional<std::string> content()
    {
        return readFile(SSHRemote::url());
    }
    static fs::path backupPath()
    {
        // The backup name appends ".bak" to the whole file name rather than replacing its
        // extension.
        return SSHRemote::url().string() + ".bak";
    }

    corvelle::testing::ScopedTempHome m_temp{"cv-sshremote"};
    // Declared after m_temp, so it is initialised from a temporary home that already exists;
    // swapping the two members would read it too early.
    fs::path m_home = m_temp.path();
};

} // namespace

TEST(SSHRemote, TunnelArgumentsAreExact)
{
    const SSHServer server{"box", "/home/u", true};
    // "-R remote:local" binds the socket under the server's home and forwards it to the local
    // path. ExitOnForwardFailure makes ssh quit when the bind fails. StreamLocalBindUnlink removes
    // a stale remote socket file first. The host follows "--" so it cannot be read as an option.
    const auto arguments = SSHRemote::tunnelArguments(server, "/Users/me/.corvelle/run/corvelle.sock");
    ASSERT_TRUE(arguments.ok()) << arguments.error().message;
    EXPECT_EQ(arguments.value(),
              withOptions({"-N",
                           "-o",
                           "ExitOnForwardFailure=yes",
                           "-o",
                           "StreamLocalBindUnlink=yes",
                           "-R",
                           "/home/u/.corvelle/corvelle.sock:/Users/me/.corvelle/run/corvelle.sock",
                           "--",
                           "box"}));
    // remoteSocketPath is the home plus "/.corvelle/corvelle.sock", the same path used on the
    // remote side of -R.
    EXPECT_EQ(server.remoteSocketPath(), "/home/u/.corvelle/corvelle.sock");
    EXPECT_EQ(SSHRemote::sshOptions(), kOptions);
}

TEST(SSHRemote, DeployStepsAreExact)
{
    // The three steps must run in order: make ~/.corvelle and print $HOME, copy the script into
    // that folder with a path relative to the login directory, then run it with --install.
    const auto steps = SSHRemote::deploySteps("me@box", "/opt/Corvelle.app/Contents/Resources/corvelle-remote-hook.py");
    ASSERT_TRUE(steps.ok()) << steps.error().message;
    const std::vector<SSHRemote::Step> expected{
        {"/usr/bin/ssh", withOptions({"--", "me@box", "mkdir -p ~/.corvelle && echo $HOME"})},
        {"/usr/bin/scp",
         withOptions({"--",
                      "/opt/Corvelle.app/Contents/Resources/corvelle-remote-hook.py",
                      "me@box:.corvelle/corvelle-hook.py"})},
        {"/usr/bin/ssh", withOptions({"--", "me@box", "python3 ~/.corvelle/corvelle-hook.py --install claude"})},
    };
    EXPECT_EQ(steps.value(), expected);
}

TEST_F(SSHRemoteTest, RefusesUnsafeHostsAndHomesEverywhere)
{
    // safe says whether both tunnelArguments and save must accept the server, so it depends on the
    // host and the home together.
    struct Case
    {
        const char* name;
        SSHServer server;
        bool safe;
    };
    // Accepted are plain names, user@domain, and homes with spaces or UTF-8 letters. Refused are
    // empty hosts, hosts with a leading dash, whitespace or control characters (C0, DEL, C1 and
    // U+2028), invalid UTF-8, and homes that are empty, relative or contain a colon, which would
    // split the -R pair.
    const Case cases[] = {
        {"plain host", {"box", "/home/u", true}, true},
        {"user, domain and port-less alias", {"me@box.example.org", "/home/u", false}, true},
        {"home with a space", {"box", "/home/Jo Doe", true}, true},
        {"empty host", {"", "/home/u", true}, false},
        {"option as host", {"-oProxyCommand=touch /tmp/pwned", "/home/u", true}, false},
        {"dash alone", {"-", "/home/u", true}, false},
        {"space in host", {"box -oProxyCommand=x", "/home/u", true}, false},
        {"tab in host", {"box\tx", "/home/u", true}, false},
        {"line feed in host", {"box\nx", "/home/u", true}, false},
        {"delete in host", {"box\x7f", "/home/u", true}, false},
        {"empty home", {"box", "", true}, false},
        {"relative home", {"box", "home/u", true}, false},
        {"home with colon", {"box", "/home/u:/tmp/x", true}, false},
        {"home with control character", {"box", "/home/\x01u", true}, false},
        {"C1 control in host", {"box\xC2\x9B[1m", "/home/u", true}, false},
        {"byte that is not UTF-8 in host", {"box\x9B", "/home/u", true}, false},
        {"line separator in home", {"box", "/home/\xE2\x80\xA8u", true}, false},
        {"accented home", {"box", "/home/j\xC3\xB6rg", true}, true},
    };
    // Starting every case from "[]" lets a refused save be detected by the file still reading
    // "[]".
    put("[]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSHRemote::tunnelArguments(c.server, "/tmp/local.sock").ok(), c.safe);
        // deploySteps takes only the host, so it is expected to pass on the host check alone, even
        // when the home is relative or empty.
        const bool hostSafe = SSHServer::isSafeHost(c.server.host);
        EXPECT_EQ(SSHRemote::deploySteps(c.server.host, "/opt/client.py").ok(), hostSafe);

        // A valid first record goes with the case's server, so one bad record must refuse the
        // whole list rather than be dropped.
        const auto saved = SSHRemote::save({SSHServer{"first", "/home/a", true}, c.server});
        EXPECT_EQ(saved.ok(), c.safe);
        if (c.safe) {
            EXPECT_EQ(SSHRemote::load(), (std::vector<SSHServer>{{"first", "/home/a", true}, c.server}));
        } else {
            EXPECT_EQ(content(), "[]") << "a refused list must leave the file alone";
        }
        // Resets the file, since an accepted save has just replaced it.
        put("[]");
    }
}

TEST_F(SSHRemoteTest, LoadsOnlyWholeListsOfCompleteRecords)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> file;
        std::vector<SSHServer> expected;
    };
    const std::vector<SSHServer> two{{"b", "/home/b", true}, {"a", "/home/a", false}};
    // load is all or nothing. A missing, empty or non-JSON file, a top-level object, or any record
    // with a missing key or a wrong type gives an empty list. Unknown keys such as "port" are
    // ignored, and order is kept.
    const Case cases[] = {
        {"missing file", std::nullopt, {}},
        {"empty list", "[]", {}},
        {"two in order",
         R"([{"host":"b","remoteHome":"/home/b","enabled":true},{"host":"a","remoteHome":"/home/a","enabled":false}])",
         two},
        {"unknown keys ignored", R"([{"host":"b","remoteHome":"/home/b","enabled":true,"port":22}])", {two[0]}},
        {"one lacks enabled",
         R"([{"host":"b","remoteHome":"/home/b","enabled":true},{"host":"a","remoteHome":"/home/a"}])",
         {}},
        {"enabled is a text", R"([{"host":"b","remoteHome":"/home/b","enabled":"yes"}])", {}},
        {"null host", R"([{"host":null,"remoteHome":"/home/b","enabled":true}])", {}},
        {"object instead of array", R"({"host":"b","remoteHome":"/home/b","enabled":true})", {}},
        {"not JSON", "[{", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes the missing-file case real and keeps each case's file from
        // leaking into the next.
        fs::remove(SSHRemote::url());
        if (c.file)
            put(*c.file);
        EXPECT_EQ(SSHRemote::load(), c.expected);
    }
}

TEST_F(SSHRemoteTest, SavesCompactRecordsPrivately)
{
    const std::vector<SSHServer> servers{{"box", "/home/u", true}, {"pi@garden", "/home/pi", false}};
    ASSERT_TRUE(SSHRemote::save(servers).ok());
    // The output is compact, and each record's keys come out in sorted order (enabled, host,
    // remoteHome), not the order of SSHServer's fields.
    EXPECT_EQ(content(),
              R"([{"enabled":true,"host":"box","remoteHome":"/home/u"},)"
              R"({"enabled":false,"host":"pi@garden","remoteHome":"/home/pi"}])");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(SSHRemote::url().c_str(), &st), 0);
    // Only the owner may read or write the list: 0600 after masking the type bits.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_EQ(SSHRemote::load(), servers);
    // A save that does not replace an unreadable list leaves no backup behind.
    EXPECT_FALSE(fs::exists(backupPath()));
}

TEST_F(SSHRemoteTest, KeepsACopyOfAnUnreadableListBeforeReplacingIt)
{
    // The second record lacks remoteHome and enabled, so load rejects the whole file even though
    // the first record is complete.
    const std::string broken = R"([{"host":"box","remoteHome":"/home/u","enabled":true},{"host":"pi"}])";
    put(broken);
    ASSERT_TRUE(SSHRemote::load().empty());

    ASSERT_TRUE(SSHRemote::save({SSHServer{"new", "/home/n", true}}).ok());
    // The backup holds the unreadable text byte for byte, so the replaced list can still be
    // recovered by hand.
    EXPECT_EQ(readFile(backupPath()), broken);
    EXPECT_EQ(SSHRemote::load(), (std::vector<SSHServer>{{"new", "/home/n", true}}));

    // Replacing a list that reads leaves the copy of the broken one as it was.
    ASSERT_TRUE(SSHRemote::save({}).ok());
    // The second save replaced a list that reads, so the earlier backup is not overwritten with
    // good data.
    EXPECT_EQ(readFile(backupPath()), broken);
    EXPECT_EQ(content(), "[]");
}

TEST_F(SSHRemoteTest, LeavesTheListInPlaceWhenNoCopyCanBeKept)
{
    const std::string broken = "{not json";
    put(broken);
    // A folder where the copy should go makes keeping the copy fail.
    fs::create_directory(backupPath());
    // A directory at the backup path makes the copy fail, so save must refuse rather than
    // overwrite a list it could not back up.
    EXPECT_FALSE(SSHRemote::save({SSHServer{"new", "/home/n", true}}).ok());
    EXPECT_EQ(content(), broken);
}
