/*
 * Tests the control client ControlCommand against a real IPCServer listening on a socket in a
 * temporary folder, which CORVELLE_SOCKET points execute at. Each run clears both streams and
 * returns the exit status: 0 for an ok reply or help, 1 for a usage error or a reply with ok
 * false, and 2 when nothing listens. The reply is echoed to out with a trailing newline, with
 * hidden characters escaped. The last test runs the installed program through the shell.
 */
#include "cli/ControlCommand.h"

#include "core/protocol/IPCServer.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

class ControlCommandTest : public ::testing::Test
{
protected:
    // SetUp runs after dir is built, so the socket path exists by then; ScopedEnv holds
    // CORVELLE_SOCKET for the test's life and is optional because it can only be made here.
    void SetUp() override
    {
        socketPath = (dir / "s.sock").string();
        socketEnv.emplace("CORVELLE_SOCKET", socketPath);
    }

    int run(const std::vector<std::string>& args)
    {
        out.str("");
        err.str("");
        return ControlCommand::execute(args, out, err);
    }

    corvelle::testing::ScopedTempDir dir{"cvcli", "/tmp"};
    std::optional<corvelle::testing::ScopedEnv> socketEnv;
    std::string socketPath;
    std::ostringstream out;
    std::ostringstream err;
};

} // namespace

TEST_F(ControlCommandTest, SendsTheActionAndReportsTheReply)
{
    std::mutex mutex;
    std::vector<CVInbound> seen;
    IPCServer server(
        socketPath, nullptr, nullptr, nullptr, [&](const CVInbound& m, IPCServer::RespondFunction respond) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(m);
            }
            // Only approve gets an ok reply, so "fly" still prints the server's reply but exits 1.
            respond(m.event == "approve" ? R"({"ok":true})" : R"({"ok":false,"error":"unknown action"})");
        });
    ASSERT_TRUE(server.start());

    EXPECT_EQ(run({"approve", "--session", "ab12", "--detail", "why not"}), 0);
    EXPECT_EQ(out.str(), "{\"ok\":true}\n");
    EXPECT_EQ(run({"fly"}), 1);
    EXPECT_EQ(out.str(), "{\"ok\":false,\"error\":\"unknown action\"}\n");

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, CVMessageType::control);
    EXPECT_EQ(seen[0].event, "approve");
    EXPECT_EQ(seen[0].sessionId, "ab12");
    EXPECT_EQ(seen[0].detail, "why not");
    // An option that was not given leaves its field unset rather than empty.
    EXPECT_FALSE(seen[1].sessionId);
}

TEST_F(ControlCommandTest, PrintsHiddenCharactersOfAReplyAsTheirEscapes)
{
    // A reply that came with its hidden characters raw (an application from before they were
    // escaped) still reaches the terminal escaped.
    IPCServer server(socketPath, nullptr, nullptr, nullptr, [](const CVInbound&, IPCServer::RespondFunction respond) {
        respond("{\"ok\":true,\"pending\":[{\"detail\":\"ls "
                "\u202E\u2066x\u2069\u202C\u200B\u2028\uFEFF\uFE00\uFE0F\U000E0100\"}]}");
    });
    ASSERT_TRUE(server.start());

    EXPECT_EQ(run({"list"}), 0);
    EXPECT_EQ(out.str(),
              "{\"ok\":true,\"pending\":[{\"detail\":\"ls "
              "\\u202e\\u2066x\\u2069\\u202c\\u200b\\u2028\\ufeff\\ufe00\\ufe0f\\udb40\\udd00\"}]}\n");
}

TEST_F(ControlCommandTest, UsageErrorsHelpAndNoApplication)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"no action", {}, 1},
        {"missing value", {"send", "--detail"}, 1},
        {"unknown option", {"list", "--colour", "red"}, 1},
        {"two actions", {"list", "undo"}, 1},
        {"nobody listening", {"list"}, 2},
        {"help", {"--help"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.args), c.status);
    }
    run({"--help"});
    // Help lists each action indented by two spaces and followed by a space.
    for (const char* action : {"list", "approve_all", "open", "undo", "approve", "deny", "send", "model", "interrupt"})
        EXPECT_NE(out.str().find(std::string("  ") + action + " "), std::string::npos) << action;
}

TEST_F(ControlCommandTest, InstalledProgramExitsTwoWithoutApplication)
{
    // std::system returns a wait status, so the exit code is read through WIFEXITED and
    // WEXITSTATUS; with no server started, the program must report 2.
    const std::string program = std::string(CORVELLE_HELPERS_DIR) + "/corvelle";
    const int status = std::system((program + " list >/dev/null 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
