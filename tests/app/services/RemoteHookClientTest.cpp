// The remote hook client as Claude Code runs it on a remote machine: the message it sends, the
// decision it prints, silence when nobody answers, and its installer.
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/IPCServer.h"
#include "core/protocol/UnixSocket.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// The interpreter path is fixed, and SetUp fails every test of the fixture when it is absent
// rather than skipping them.
const fs::path kPython = "/usr/bin/python3";
// The client is run straight from the source tree's resources, so each test exercises the script
// as it ships.
const fs::path kClient = fs::path(CORVELLE_SOURCE_DIR) / "src/resources/corvelle-remote-hook.py";

// What one run of the client leaves behind: its exit status and everything it wrote to stdout and
// stderr, as raw bytes.
struct ClientRun
{
    int code = -1;
    std::string output;
    std::string errors;
};

// Each test gets its own temporary home with a .corvelle directory in it, so the client's socket
// path and any settings file resolve there; serve adds an in-process server at that socket which
// records every request the client sends.
class RemoteHookClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::exists(kPython))
            GTEST_FAIL() << "python3 is not installed (scripts/install-deps.sh --tests installs it)";
        // serve binds its socket inside this directory, so the directory has to exist before any
        // server starts.
        fs::create_directories(m_home.path() / ".corvelle");
    }

    // Runs the client with HOME pointed at the temporary home, gives it `input` on stdin and waits
    // up to 30 seconds for it to end; a failure to start or to end is recorded as a test failure,
    // but whatever was collected is still returned.
    ClientRun client(const QStringList& arguments, const std::string& input = "")
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only HOME is overridden and the rest of the environment passes through, so every
        // per-user path the client builds lands in the temporary home.
        environment.insert("HOME", QString::fromStdString(m_home.path().string()));
        process.setProcessEnvironment(environment);
        process.setProgram(QString::fromStdString(kPython.string()));
        process.setArguments(QStringList{QString::fromStdString(kClient.string())} + arguments);
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        process.write(input.data(), static_cast<qint64>(input.size()));
        // Closing stdin gives the client end of input; a client that reads stdin to its end would
        // otherwise wait until the 30-second limit.
        process.closeWriteChannel();
        EXPECT_TRUE(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 30s));
        // Output is read only after exit, from what the pipes buffered while the client ran.
        return {process.exitCode(),
                process.readAllStandardOutput().toStdString(),
                process.readAllStandardError().toStdString()};
    }

    // A server at the remote's socket path that answers every request with `reply`.
    void serve(CVReply reply)
    {
        // Replaces any earlier server, which the looping tests stop before serving again. Only the
        // request handler does anything, because the client sends requests here; it records each
        // message under m_mutex, since the test body reads the list while the server may be
        // handling connections.
        m_server = std::make_unique<IPCServer>(
            (m_home.path() / ".corvelle/corvelle.sock").string(),
            [](const CVInbound&) {},
            [this, reply](const std::string&, const CVInbound& message, IPCServer::ReplyFunction respond) {
                {
                    std::lock_guard lock(m_mutex);
                    m_received.push_back(message);
                }
                // Every request gets the same reply, whatever it asked.
                respond(reply);
            },
            [](const std::string&) {},
            [](const CVInbound&, IPCServer::RespondFunction) {});
        // An ASSERT inside a void helper returns only from serve, so the calling test keeps
        // running after a failed start.
        ASSERT_TRUE(m_server->start().ok());
    }

    // Declared before m_server, so the server is destroyed before the temporary home that holds
    // its socket path.
    TempHome m_home;
    std::unique_ptr<IPCServer> m_server;
    std::mutex m_mutex;
    std::vector<CVInbound> m_received;
};

// The one suggestion the request offers; an "always allow" decision may pass back exactly this
// object and nothing else.
const std::string kSuggestion =
    R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"make:*"}],"behavior":"allow","destination":"localSettings"})";

// A PermissionRequest hook event for a Bash command; its command and description should arrive as
// detail and commandDescription, and its suggestion list holds only kSuggestion.
std::string permissionRequest()
{
    return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/srv/app","tool_name":"Bash",)"
           R"("tool_input":{"command":"make deploy","description":"Deploy"},"permission_suggestions":[)"
           + kSuggestion + "]}";
}

} // namespace

// Each case serves a fixed reply, runs the client on the same request and compares stdout as
// parsed JSON, so key order and spacing do not matter. Messages from all runs accumulate, and the
// first one is checked for the fields taken from the event.
TEST_F(RemoteHookClientTest, APermissionRequestGetsTheDecisionInClaudeCodesFormat)
{
    // A suggestion that was never offered, put into the reply beside the real one; the expected
    // output leaves it out.
    const std::string forged = R"({"type":"setMode","mode":"bypassPermissions","destination":"userSettings"})";
    struct Case
    {
        const char* name;
        CVReply reply;
        std::string output;
    };
    const Case cases[] = {
        {"allow",
         {CVDecision::allow, std::nullopt, std::nullopt},
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"},
        {"deny",
         {CVDecision::deny, std::nullopt, std::nullopt},
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny"}}})"},
        {"always allow passes on only what was offered",
         {CVDecision::alwaysAllow, std::nullopt, std::vector<std::string>{kSuggestion, forged}},
         R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow","updatedPermissions":[)"
             + kSuggestion + "]}}}"},
        {"ask leaves it to the agent", {CVDecision::ask, std::nullopt, std::nullopt}, ""},
    };
    // serve replaces m_server on each round, and the stop at the end frees the socket path for the
    // next one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.reply);
        const auto run = client({}, permissionRequest());
        EXPECT_EQ(run.code, 0);
        // An empty expected output marks the ask case, where the client must print nothing at all.
        if (c.output.empty()) {
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(parseJson(run.output), parseJson(c.output)) << run.output;
        }
        m_server->stop();
    }
    std::lock_guard lock(m_mutex);
    ASSERT_FALSE(m_received.empty());
    // Every run sends the same request, so the first message received stands for each of them.
    const CVInbound& sent = m_received.front();
    EXPECT_EQ(sent.source, "claude");
    EXPECT_EQ(sent.event, "PermissionRequest");
    EXPECT_EQ(sent.sessionId, "s1");
    EXPECT_EQ(sent.cwd, "/srv/app");
    EXPECT_EQ(sent.tool, "Bash");
    EXPECT_EQ(sent.detail, "make deploy");
    EXPECT_EQ(sent.commandDescription, "Deploy");
    ASSERT_TRUE(sent.suggestions);
    // The label joins tool name and rule content: Bash with make:* gives "Always: Bash(make:*)".
    EXPECT_EQ(sent.suggestions->front().label, "Always: Bash(make:*)");
    // A message from the remote client carries neither terminal nor tty.
    EXPECT_FALSE(sent.terminal);
    EXPECT_FALSE(sent.tty);
}

// With no server at the socket path, the client still has to exit 0 with nothing on either stream.
TEST_F(RemoteHookClientTest, WithNobodyListeningItPrintsNothing)
{
    const auto run = client({}, permissionRequest());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
}

// Installs twice into a settings file that already holds a user Stop hook. The second install must
// leave the file exactly as the first left it, the backup must hold the original text, and the
// user's hook must stay first, with the client's hook after it.
TEST_F(RemoteHookClientTest, InstallingAddsItsHooksOnceAndKeepsTheUsersOwn)
{
    const fs::path settings = m_home.path() / ".claude/settings.json";
    fs::create_directories(settings.parent_path());
    const std::string original =
        R"({"model":"opus","hooks":{"Stop":[{"matcher":"*","hooks":[{"type":"command","command":"notify-send done"}]}]}})";
    std::ofstream(settings) << original;

    ASSERT_EQ(client({"--install", "claude"}).code, 0);
    const std::string first = readFile(settings).value_or("");
    ASSERT_EQ(client({"--install", "claude"}).code, 0);
    EXPECT_EQ(readFile(settings).value_or(""), first) << "a second install changed the file";
    // Because the second install changed nothing, the backup still holds the text from before the
    // first install, not the first install's output.
    EXPECT_EQ(readFile(m_home.path() / ".claude/settings.json.corvelle-backup"), original);

    const auto json = parseJson(first);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["model"], "opus");
    const auto& stop = (*json)["hooks"]["Stop"];
    // Exactly two Stop entries; a third would mean the second install appended its hook again.
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0]["hooks"][0]["command"], "notify-send done");
    const std::string ours = stop[1]["hooks"][0]["command"];
    EXPECT_NE(ours.find("corvelle-remote-hook.py"), std::string::npos);
    const auto& request = (*json)["hooks"]["PermissionRequest"];
    ASSERT_EQ(request.size(), 1u);
    // The permission hook is registered once and carries this timeout value.
    EXPECT_EQ(request[0]["hooks"][0]["timeout"], 86400);
}

// Three cases: five fields of 100,000 three-byte characters (300,000 bytes each), a 1,000,000-byte
// session id, and a 150,000-byte command that fits. In each case cutFields must name exactly the
// shortened fields, the encoded line must not exceed kMaxLineBytes, and cut text must be a prefix
// that ends on a character boundary.
TEST_F(RemoteHookClientTest, ALineTooLongForTheApplicationIsCutByBytesAndTheCutIsNamed)
{
    std::string cjk;
    for (int i = 0; i < 100000; ++i)
        cjk += "\xE6\xBC\xA2"; // three bytes each
    const std::string megabyte(1000000, 's');
    const std::string wholeCommand(150000, 'a');
    struct Case
    {
        const char* name;
        Json toolInput;
        std::string sessionId;
        // The names expected in cutFields, in the order the client lists them.
        std::vector<std::string> cut;
    };
    const std::vector<Case> cases = {
        {"five 100,000-character CJK texts",
         Json{{"command", cjk}, {"description", cjk}, {"plan", cjk}, {"old_string", cjk}, {"new_string", cjk}},
         "s1",
         {"detail", "commandDescription", "plan", "diffOld", "diffNew"}},
        {"a 1 MB session id", Json{{"command", "make"}}, megabyte, {"sessionId"}},
        {"a long line that fits travels whole", Json{{"command", wholeCommand}}, "s1", {}},
    };
    // One server serves every case, and m_received is cleared before each run, so the single
    // message afterwards belongs to that case.
    serve(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(m_mutex);
            m_received.clear();
        }
        const Json event = {{"hook_event_name", "PermissionRequest"},
                            {"session_id", c.sessionId},
                            {"cwd", "/srv/app"},
                            {"tool_name", "Edit"},
                            {"tool_input", c.toolInput}};
        const auto run = client({}, dumpJson(event));
        EXPECT_EQ(run.code, 0);
        // Any output at all shows that the shortened request still reached the server and that the
        // allow decision came back.
        EXPECT_NE(run.output, "") << "the request reached the application and its decision came back";
        std::lock_guard lock(m_mutex);
        ASSERT_EQ(m_received.size(), 1u);
        const CVInbound& sent = m_received.front();
        // Re-encoding the received message measures the line as the application sees it.
        const std::size_t line = encodeInbound(sent).size();
        EXPECT_LE(line, kMaxLineBytes);
        EXPECT_EQ(sent.cutFields.value_or(std::vector<std::string>{}), c.cut);
        EXPECT_EQ(sent.cwd, "/srv/app");
        EXPECT_EQ(sent.tool, "Edit");
        // The fitting command arrives whole, and nothing is named as cut.
        if (c.cut.empty()) {
            EXPECT_EQ(sent.detail, wholeCommand);
            continue;
        }
        // Cut to what the line holds, not to some fixed smaller size.
        EXPECT_GT(line, kMaxLineBytes - 200);
        // A session id and a detail have to be present in both cut cases.
        ASSERT_TRUE(sent.sessionId && sent.detail);
        EXPECT_EQ(*sent.sessionId, c.sessionId.substr(0, sent.sessionId->size()));
        // In the session-id case only that field is cut, and the short command passes through
        // untouched.
        if (c.cut == std::vector<std::string>{"sessionId"}) {
            EXPECT_EQ(sent.detail, "make");
            continue;
        }
        EXPECT_EQ(sent.sessionId, "s1");
        // All five texts get the same byte budget. The size must be nonzero, a multiple of 3 so
        // that no character is split, and a prefix of cjk; for example, a kept size of 30,000
        // bytes is exactly the first 10,000 characters.
        for (const auto* field : {&sent.detail, &sent.commandDescription, &sent.plan, &sent.diffOld, &sent.diffNew}) {
            ASSERT_TRUE(*field);
            EXPECT_EQ((*field)->size(), sent.detail->size()) << "one byte budget for every field";
            EXPECT_GT((*field)->size(), 0u);
            EXPECT_EQ((*field)->size() % 3, 0u) << "no character split";
            EXPECT_EQ(**field, cjk.substr(0, (*field)->size()));
        }
    }
}

// When settings.json is a named pipe, the installer must exit 1 at once with the message on
// stderr; opening a pipe that has no writer would block. The pipe has to stay a pipe, and no
// backup may be written.
TEST_F(RemoteHookClientTest, InstallingOverANamedPipeRefusesAtOnceAndLeavesIt)
{
    const fs::path settings = m_home.path() / ".claude/settings.json";
    fs::create_directories(settings.parent_path());
    // The pipe is created with owner read and write, and 0 means it was made.
    ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);

    const auto run = client({"--install", "claude"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.errors.find("is not a regular file; left unchanged"), std::string::npos) << run.errors;
    EXPECT_TRUE(fs::is_fifo(settings));
    EXPECT_FALSE(fs::exists(m_home.path() / ".claude/settings.json.corvelle-backup"));
}
