// Runs the built corvelle-hook against a real socket server, as agents run it.
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"
#include "core/protocol/IPCServer.h"
#include "core/protocol/UnixSocket.h"
#include "core/terminal/ProcessAncestry.h"
#include "support/ScopedTempDir.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvelle::testing::write;

namespace
{

// CORVELLE_HELPERS_DIR must expand to a string naming the folder that holds the built
// corvelle-hook binary.
const std::string kHook = std::string(CORVELLE_HELPERS_DIR) + "/corvelle-hook";

// Under /tmp: socket paths have a short limit.
class TempDir : public corvelle::testing::ScopedTempDir
{
public:
    // The files each test makes, including app.sock and raw.sock, live in this folder and go away
    // with it.
    TempDir()
        : ScopedTempDir("cv-hook", "/tmp")
    {
    }
};

using Environment = std::map<std::string, std::string>;

// status stays -1 when the spawn fails. Otherwise it holds the exit code, or 128 plus the signal
// number when the hook was killed, as shells report it.
struct Outcome
{
    std::string out;
    std::string err;
    int status = -1;
};

// Runs the hook with exactly the given arguments, standard input and environment.
Outcome runHook(const TempDir& dir,
                const std::vector<std::string>& arguments,
                const std::string& input,
                const Environment& environment,
                std::optional<fs::path> inputDevice = std::nullopt,
                std::chrono::seconds limit = 30s)
{
    // Given an inputDevice, such as a pty path, the hook reads from it directly and input is
    // ignored. Otherwise input is written to a file that becomes standard input.
    const auto inFile = inputDevice.value_or(dir.path() / "stdin");
    const auto outFile = dir.path() / "stdout";
    const auto errFile = dir.path() / "stderr";
    if (!inputDevice)
        write(inFile, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
    // The output files are truncated on every run, so an outcome never holds text left over from
    // an earlier run in the same folder.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the hook's path, followed by the arguments unchanged. The char pointers point
    // into argvText, which must stay alive until the spawn.
    std::vector<std::string> argvText = {kHook};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The environment is built from nothing, so the hook sees only the given variables and none of
    // this process's own.
    std::vector<std::string> envText;
    for (const auto& [k, v] : environment)
        envText.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value; a nonzero rc leaves outcome at its
    // defaults.
    const int rc = ::posix_spawn(&pid, kHook.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (rc != 0)
        return outcome;
    // Polls with WNOHANG once a millisecond so that limit can be enforced. Past the deadline the
    // hook is killed with SIGKILL and reaped, the test is failed, and status then gives 128 + 9 =
    // 137.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "hook did not finish";
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // An absent output file reads as empty text.
    outcome.out = readFile(outFile).value_or("");
    outcome.err = readFile(errFile).value_or("");
    return outcome;
}

// An application stand-in: records every message and answers requests with `reply`.
class Application
{
public:
    // Of the four IPCServer callbacks, the first two record every message they get. The second
    // also holds a ReplyFunction, which it calls with the current m_reply, so a std::nullopt reply
    // leaves the hook waiting with no answer. The last two ignore what they receive.
    explicit Application(const fs::path& socket)
        : m_server(
            socket.string(),
            [this](const CVInbound& m) { record(m); },
            [this](const std::string&, const CVInbound& m, IPCServer::ReplyFunction reply) {
                record(m);
                // m_reply is copied under the lock and reply is called after the lock is released,
                // so a slow send never blocks record or setReply.
                std::optional<CVReply> answer;
                {
                    std::lock_guard lock(m_mutex);
                    answer = m_reply;
                }
                if (answer)
                    reply(*answer);
            },
            [](const std::string&) {},
            [](const CVInbound&, IPCServer::RespondFunction) {})
    {
        // A failed start only marks the test failed; the object is still built and the test
        // carries on.
        EXPECT_TRUE(m_server.start());
    }

    // Applies to requests that arrive after this call. std::nullopt makes later requests go
    // unanswered.
    void setReply(std::optional<CVReply> reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }

    // Messages received so far; waits briefly, because a notify is handled after the hook has gone.
    std::vector<CVInbound> take(std::size_t expected)
    {
        // Waits up to 5 s for expected messages to arrive, then returns and clears whatever has
        // come, which may be fewer or more than expected.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 5s, [&] { return m_messages.size() >= expected; });
        // With expected 0 the first wait ends at once, so a second 100 ms wait catches a stray
        // message that the caller will then assert did not come.
        if (expected == 0)
            m_changed.wait_for(lock, 100ms, [&] { return !m_messages.empty(); });
        // The clear after the move leaves m_messages defined and empty for the next take.
        auto messages = std::move(m_messages);
        m_messages.clear();
        return messages;
    }

private:
    void record(const CVInbound& message)
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
        // Wakes any take blocked in wait_for on m_changed so that it re-checks the count.
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CVInbound> m_messages;
    std::optional<CVReply> m_reply;
    // Declared last, so it is built after the mutex, condition and vectors its callbacks use, and
    // destroyed before them.
    IPCServer m_server;
};

// A listener that reads one line and answers it with fixed bytes (or nothing) before closing.
class RawListener
{
public:
    // Serves a single connection on its own thread: accept, read one line into m_line, send answer
    // unless it is empty, then close.
    RawListener(const fs::path& socket, std::string answer)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = makeUnixAddr(socket.string());
        // A failed bind or listen only fails the test; the thread is started regardless.
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address.address), address.length), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        // answer is captured by value because the constructor's parameter ends when the
        // constructor returns.
        m_thread = std::thread([this, answer] {
            const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            // A negative result, as after the listening socket is shut down with no client, ends
            // the thread without a line.
            if (connection < 0)
                return;
            m_line = readSocketLine(connection);
            if (!answer.empty())
                sendAll(connection, answer);
            ::close(connection);
        });
    }
    // Shutdown comes first to release a thread still blocked in accept. The join must come before
    // close, so the thread never uses a descriptor that has been closed.
    ~RawListener()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    // Shuts down and joins before reading m_line, so the line is read only after the thread is
    // done with it; call it once the hook has exited.
    std::string line()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        return m_line;
    }

private:
    int m_fd = -1;
    std::string m_line;
    std::thread m_thread;
};

// The tty the hook reports: the first among the six nearest ancestors of its parent (this test).
std::optional<std::string> expectedTTY()
{
    // Returns std::nullopt when none of the entries searched has a tty, as when the tests run
    // without a terminal; the expected messages then carry no tty either.
    const auto entries = ProcessAncestry::walk(static_cast<std::int32_t>(::getpid()), 8);
    for (std::size_t i = 0; i < entries.size() && i < 6; ++i) {
        if (entries[i].tty)
            return entries[i].tty;
    }
    return std::nullopt;
}

void git(const fs::path& folder, const std::string& arguments)
{
    // Runs git through the shell with a fixed identity and main as the default branch, so commits
    // work without any git setup. The folder sits inside single quotes, so its path must not
    // contain one.
    const std::string command = "/usr/bin/git -C '" + folder.string()
                                + "' -c user.name=Test -c user.email=test@example.com -c init.defaultBranch=main "
                                + arguments + " >/dev/null 2>&1";
    // This ASSERT returns only from this helper, so SetUp carries on after a failed git command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The title "First task line" is the first line after the code fence in the first user entry.
// "Latest ask" is the first line of the last user entry. The last assistant entry gives the model
// and the usage in the Stop case: 20 in, 7 out, and 20 input + 300 cache-read = 320 context
// tokens.
const char* kTranscript =
    R"({"type":"user","message":{"role":"user","content":"```\ncode\n```\nFirst task line\nmore"}})"
    "\n"
    R"({"message":{"role":"assistant","model":"claude-opus-4-5-20251101","content":[{"type":"text","text":"Working"}],"usage":{"input_tokens":10,"output_tokens":5}}})"
    "\n"
    R"({"message":{"role":"user","content":"Latest ask\nsecond line"}})"
    "\n"
    R"({"message":{"role":"assistant","model":"claude-sonnet-4-20250514","content":"All done.","usage":{"input_tokens":20,"output_tokens":7,"cache_read_input_tokens":300}}})"
    "\n";

class HookEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only home's data folder is made in advance; tests that need home/.corvelle/run create it
        // themselves.
        home = dir.path() / "home";
        fs::create_directories(home / ".corvelle" / "data");
        plain = dir.path() / "plain";
        fs::create_directories(plain);
        repo = dir.path() / "repo";
        fs::create_directories(repo);
        // repo gets one commit of a.txt, "one\ntwo\n", then an uncommitted edit to
        // "one\nTWO\nthree\n". It is therefore on main and dirty, and its diff stat is the {1, 2,
        // 1} that the Stop case expects: one file, two lines in, one line out. plain stays outside
        // any repository.
        git(repo, "init -q");
        write(repo / "a.txt", "one\ntwo\n");
        git(repo, "add a.txt");
        git(repo, "commit -q -m first");
        write(repo / "a.txt", "one\nTWO\nthree\n");
        transcript = dir.path() / "transcript.jsonl";
        write(transcript, kTranscript);
        socket = dir.path() / "app.sock";
        // Only these four variables reach the hook. WEZTERM_PANE is what makes every expected
        // message name its terminal and carry that key in termMeta.
        environment = {{"HOME", home.string()},
                       {"PATH", "/usr/bin:/bin"},
                       {"CORVELLE_SOCKET", socket.string()},
                       {"WEZTERM_PANE", "7"}};
    }

    // A message as the hook builds it in this fixture's surroundings.
    CVInbound expected(CVMessageType type, const std::string& source, const std::string& event) const
    {
        // Each case starts from this and adds only the fields its event and family produce.
        CVInbound message = CVInbound::make(type, source, event);
        message.terminal = "WezTerm";
        return message;
    }

    void expectLocalTerminal(CVInbound& message) const
    {
        // Only the families that gather the local tty and terminal keys call this; the gemini,
        // cursor and codex turn-notice cases carry just the terminal name.
        message.tty = expectedTTY();
        message.termMeta = std::map<std::string, std::string>{{"WEZTERM_PANE", "7"}};
    }

    void claudeContext(CVInbound& message) const
    {
        // Fills the fields read from kTranscript, plus session id S1 as every claude-style input
        // in these tests sends it.
        expectLocalTerminal(message);
        message.title = "First task line";
        message.userMessage = "Latest ask";
        message.model = "Sonnet 4";
        message.sessionId = "S1";
    }

    TempDir dir;
    fs::path home, plain, repo, transcript, socket;
    Environment environment;
};

std::string missedLog(const fs::path& home)
{
    // An absent log and an empty one both read as the empty string.
    return readFile(home / ".corvelle" / "data" / "missed-permissions.log").value_or("");
}

} // namespace

TEST_F(HookEndToEnd, EveryFamilySendsTheExactMessage)
{
    // Listens at the path that CORVELLE_SOCKET names in the fixture environment.
    Application app(socket);
    const std::string t = transcript.string();
    const std::string p = plain.string();
    const std::string r = repo.string();
    struct Case
    {
        std::string name;
        std::vector<std::string> arguments;
        std::string input;
        std::optional<CVInbound> message;
    };
    std::vector<Case> cases;
    {
        // With no --source the message's source is "claude". The detail is the Bash command, and
        // cwd plain leaves out all git fields.
        auto m = expected(CVMessageType::notify, "claude", "PreToolUse");
        claudeContext(m);
        m.tool = "Bash";
        m.detail = "npm test";
        m.cwd = p;
        cases.push_back(
            {"claude PreToolUse, no --source, outside git",
             {},
             R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test"},"session_id":"S1","cwd":")"
                 + p + R"(","transcript_path":")" + t + R"("})",
             m});
    }
    {
        // No last_assistant_message, so the detail falls back to the transcript's last assistant
        // text; Stop is the only case here that also gets token counts and a diff stat.
        auto m = expected(CVMessageType::notify, "claude", "Stop");
        claudeContext(m);
        m.detail = "All done.";
        m.cwd = r;
        m.gitBranch = "main";
        m.gitDirty = true;
        m.tokensIn = 20;
        m.tokensOut = 7;
        m.contextTokens = 320;
        m.diffStat = std::vector<std::int64_t>{1, 2, 1};
        cases.push_back(
            {"claude Stop in a repository",
             {"--source", "claude"},
             R"({"hook_event_name":"Stop","session_id":"S1","cwd":")" + r + R"(","transcript_path":")" + t + R"("})",
             m});
    }
    {
        // userMessage is the first line of the event's own prompt, which replaces the transcript's
        // "Latest ask" set by claudeContext.
        auto m = expected(CVMessageType::notify, "claude", "UserPromptSubmit");
        claudeContext(m);
        m.userMessage = "Now this";
        m.cwd = p;
        cases.push_back(
            {"claude UserPromptSubmit carries the prompt submitted, not the one before",
             {"--source", "claude"},
             R"({"hook_event_name":"UserPromptSubmit","prompt":"Now this\nplease","session_id":"S1","cwd":")" + p
                 + R"(","transcript_path":")" + t + R"("})",
             m});
    }
    {
        // SessionStart gets git branch and dirty state but no diff stat, unlike Stop.
        auto m = expected(CVMessageType::notify, "qwen", "SessionStart");
        claudeContext(m);
        m.cwd = r;
        m.gitBranch = "main";
        m.gitDirty = true;
        cases.push_back({"other agent id, SessionStart gets git state",
                         {"--source", "qwen"},
                         R"({"hook_event_name":"SessionStart","session_id":"S1","cwd":")" + r
                             + R"(","transcript_path":")" + t + R"("})",
                         m});
    }
    {
        // The source keeps its spelling "Codex". With no transcript_path there is no title or
        // model, and the 1500-byte stderr arrives as its first 1200 bytes.
        auto m = expected(CVMessageType::notify, "Codex", "PostToolUseFailure");
        expectLocalTerminal(m);
        m.detail = std::string(1200, 'e');
        cases.push_back({"--source Codex is Claude-style; failure has no tool and cut output",
                         {"--source", "Codex"},
                         R"({"hook_event_name":"PostToolUseFailure","tool_name":"Bash","tool_response":{"stderr":")"
                             + std::string(1500, 'e') + R"("}})",
                         m});
    }
    {
        auto m = expected(CVMessageType::notify, "claude", "PostToolUse");
        expectLocalTerminal(m);
        m.tool = "TodoWrite";
        m.todos = std::vector<CVTodo>{{"write", "completed"}, {"test", "pending"}};
        cases.push_back(
            {"TodoWrite carries the list",
             {"--source"},
             R"({"hook_event_name":"PostToolUse","tool_name":"TodoWrite","tool_input":{"todos":[{"content":"write","status":"completed"},{"content":"test"}]}})",
             m});
    }
    {
        auto m = expected(CVMessageType::notify, "claude", "Notification");
        expectLocalTerminal(m);
        // A notification keeps its message's every line, unlike Stop details, which keep only the
        // first.
        m.detail = "Claude needs your permission\nto run Bash";
        cases.push_back(
            {"notification message whole",
             {},
             R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"Claude needs your permission\nto run Bash"})",
             m});
    }
    cases.push_back({"idle notification sends nothing",
                     {},
                     R"({"hook_event_name":"Notification","notification_type":"idle_prompt","message":"x"})",
                     std::nullopt});
    cases.push_back({"unlisted event sends nothing", {}, R"({"hook_event_name":"PostCompact"})", std::nullopt});
    {
        // terminal_app and terminal_tty replace the local terminal name and tty, with the /dev/
        // prefix dropped, yet termMeta still comes from the environment. title and userMessage
        // come from the prompt, passing over its blank and "# plan" lines.
        auto m = expected(CVMessageType::notify, "codex", "PreToolUse");
        m.terminal = "iTerm";
        m.tty = "ttys003";
        m.termMeta = std::map<std::string, std::string>{{"WEZTERM_PANE", "7"}};
        m.title = "Rename foo";
        m.userMessage = "Rename foo";
        m.model = "gpt-5";
        m.cwd = "/work/p";
        m.sessionId = "thread-1";
        m.tool = "Bash";
        m.detail = "git status";
        cases.push_back(
            {"codex hook with terminal keys",
             {"--source", "codex"},
             R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"git status"},"tool_use_id":"u","session_id":"thread-1","cwd":"/work/p","model":"gpt-5","prompt":"\n# plan\nRename foo\n","terminal_app":"iTerm","terminal_tty":"/dev/ttys003"})",
             m});
    }
    {
        auto m = expected(CVMessageType::notify, "codex", "Stop");
        expectLocalTerminal(m);
        m.detail = "Renamed.";
        m.sessionId = "thread-1";
        cases.push_back(
            {"codex Stop",
             {"--source", "codex"},
             R"({"hook_event_name":"Stop","session_id":"thread-1","last_assistant_message":"Renamed.\nDetails","stop_hook_active":false})",
             m});
    }
    {
        // The notice arrives as the last argument while standard input stays empty. thread-id
        // becomes sessionId, the title is fixed, the detail keeps both lines, and no tty is
        // gathered.
        auto m = expected(CVMessageType::notify, "codex", "agent-turn-complete");
        m.title = "Codex is waiting";
        m.detail = "Rename complete\nall good";
        m.cwd = "/work/p";
        m.sessionId = "b5f6c1c2";
        cases.push_back(
            {"codex turn notice names the thread",
             {"--source",
              "codex",
              R"({"type":"agent-turn-complete","thread-id":"b5f6c1c2","turn-id":"1","cwd":"/work/p","input-messages":["x"],"last-assistant-message":"Rename complete\nall good"})"},
             "",
             m});
    }
    {
        // session-id wins over thread-id, and the notice's type becomes the event name; the {} on
        // standard input adds nothing.
        auto m = expected(CVMessageType::notify, "codex", "custom");
        m.title = "Codex is waiting";
        m.sessionId = "S9";
        cases.push_back({"codex turn notice prefers session-id",
                         {"--source", "codex", R"({"type":"custom","session-id":"S9","thread-id":"T"})"},
                         "{}",
                         m});
    }
    {
        // With only unparsable standard input and no JSON argument, a notice is still sent, under
        // event agent-turn-complete with sessionId "codex".
        auto m = expected(CVMessageType::notify, "codex", "agent-turn-complete");
        m.title = "Codex is waiting";
        m.sessionId = "codex";
        cases.push_back({"codex turn notice without a usable argument", {"--source", "codex"}, "garbage", m});
    }
    {
        // BeforeAgent is sent as UserPromptSubmit, with the prompt's first line as both title and
        // userMessage.
        auto m = expected(CVMessageType::notify, "gemini", "UserPromptSubmit");
        m.title = "Add tests";
        m.userMessage = "Add tests";
        m.cwd = "/g";
        m.sessionId = "G1";
        cases.push_back(
            {"gemini BeforeAgent",
             {"--source", "gemini"},
             R"({"hook_event_name":"BeforeAgent","prompt":"Add tests\nplease","cwd":"/g","session_id":"G1"})",
             m});
    }
    {
        // AfterAgent is read through the hookEventName spelling and sent as Stop. Its detail is
        // the first line of promptResponse, and sessionID supplies the session.
        auto m = expected(CVMessageType::notify, "gemini", "Stop");
        m.detail = "Done here";
        m.sessionId = "G2";
        cases.push_back({"gemini AfterAgent, second key spelling",
                         {"--source", "gemini"},
                         R"({"hookEventName":"AfterAgent","promptResponse":"Done here\nmore","sessionID":"G2"})",
                         m});
    }
    cases.push_back({"gemini BeforeTool sends nothing",
                     {"--source", "gemini"},
                     R"({"hook_event_name":"BeforeTool"})",
                     std::nullopt});
    {
        // afterFileEdit is sent as PostToolUse for tool Edit. The file path is the detail, the
        // first workspace root is cwd, and conversation_id is the session.
        auto m = expected(CVMessageType::notify, "cursor", "PostToolUse");
        m.tool = "Edit";
        m.detail = "/c/main.cpp";
        m.cwd = "/c";
        m.sessionId = "C1";
        cases.push_back(
            {"cursor afterFileEdit with workspace roots",
             {"--source", "cursor"},
             R"({"hook_event_name":"afterFileEdit","filePath":"/c/main.cpp","workspace_roots":["/c","/d"],"conversation_id":"C1"})",
             m});
    }
    {
        // beforeShellExecution is sent as PreToolUse for tool Shell. An explicit cwd wins over
        // workspaceRoots, and with no conversation id there is no session.
        auto m = expected(CVMessageType::notify, "cursor", "PreToolUse");
        m.tool = "Shell";
        m.detail = "make";
        m.userMessage = "Build it";
        m.cwd = "/e";
        cases.push_back(
            {"cursor beforeShellExecution",
             {"--source", "cursor"},
             R"({"hookEventName":"beforeShellExecution","command":"make","prompt":"Build it","cwd":"/e","workspaceRoots":["/x"]})",
             m});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every run must exit 0 and print nothing, whether or not it sends a message.
        const auto outcome = runHook(dir, c.arguments, c.input, environment);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
        // For cases that send nothing, take(0) lingers 100 ms so that a stray message would still
        // be caught.
        const auto received = app.take(c.message ? 1 : 0);
        if (!c.message) {
            EXPECT_TRUE(received.empty());
            continue;
        }
        ASSERT_EQ(received.size(), 1u);
        // On a mismatch, both messages are printed in their wire encoding.
        EXPECT_EQ(received[0], *c.message)
            << "received " << encodeInbound(received[0]) << "\nexpected " << encodeInbound(*c.message);
    }
}

TEST_F(HookEndToEnd, RequestsPrintTheDecisionInTheAgentsFormat)
{
    Application app(socket);
    // The suggestion the request offers; only suggestions the agent offered may be printed back in
    // an allow.
    const std::string offered =
        R"({"type":"addRules","rules":[{"toolName":"Bash","ruleContent":"npm test"}],"destination":"localSettings"})";
    const std::string claudeInput =
        R"({"hook_event_name":"PermissionRequest","tool_name":"AskUserQuestion","session_id":"S1","cwd":")"
        + repo.string() + R"(","transcript_path":")" + transcript.string()
        + R"(","tool_input":{"description":"Ask about it","questions":[{"question":"Color?","header":"C","options":[{"label":"Red"}]},{"question":"Size?","multiSelect":true,"options":[]}]},"permission_suggestions":[)"
        + offered + R"(]})";
    const std::string codexInput =
        R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"rm -rf build","description":"Clean"},"session_id":"T1","cwd":"/w","model":"gpt-5"})";

    // What each family sent.
    {
        // An ask reply prints nothing, so these two runs check only what was sent.
        app.setReply(CVReply{CVDecision::ask, std::nullopt, std::nullopt});
        runHook(dir, {"--source", "claude"}, claudeInput, environment);
        auto m = expected(CVMessageType::request, "claude", "PermissionRequest");
        claudeContext(m);
        m.tool = "AskUserQuestion";
        // A question reads as its words, one a line, not as the tool's JSON.
        m.detail = "Color?\nSize?";
        m.commandDescription = "Ask about it";
        // The second question has no header and is multiSelect with no options.
        m.questions =
            std::vector<CVQuestion>{{"Color?", "C", false, {{"Red", std::nullopt}}}, {"Size?", std::nullopt, true, {}}};
        m.cwd = repo.string();
        m.gitBranch = "main";
        m.gitDirty = true;
        const auto received = app.take(1);
        ASSERT_EQ(received.size(), 1u);
        auto got = received[0];
        // The suggestion travels as the agent's object; its key order is free.
        ASSERT_TRUE(got.suggestions);
        ASSERT_EQ(got.suggestions->size(), 1u);
        // The label is "Always: " followed by toolName(ruleContent).
        EXPECT_EQ((*got.suggestions)[0].label, "Always: Bash(npm test)");
        EXPECT_EQ(parseJson((*got.suggestions)[0].json), parseJson(offered));
        // With the suggestions checked apart, everything else must match exactly.
        got.suggestions.reset();
        EXPECT_EQ(got, m) << encodeInbound(got);
    }
    {
        app.setReply(CVReply{CVDecision::ask, std::nullopt, std::nullopt});
        runHook(dir, {"--source", "codex"}, codexInput, environment);
        auto m = expected(CVMessageType::request, "codex", "PermissionRequest");
        expectLocalTerminal(m);
        m.tool = "Bash";
        m.detail = "rm -rf build";
        m.commandDescription = "Clean";
        m.model = "gpt-5";
        m.cwd = "/w";
        m.sessionId = "T1";
        const auto received = app.take(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], m) << encodeInbound(received[0]);
    }

    // What each reply prints.
    const std::string unoffered = R"({"type":"setMode","mode":"bypassPermissions","destination":"userSettings"})";
    // The reply offers both permissions, yet only the offered one comes back in
    // updatedPermissions. updatedInput is the request's tool_input plus an answers object, which
    // pairs each question with the answer at the same position.
    const Json claudeAllowFull = *parseJson(
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow",
            "updatedPermissions":[)"
        + offered + R"(],
            "updatedInput":{"description":"Ask about it","questions":[{"question":"Color?","header":"C","options":[{"label":"Red"}]},{"question":"Size?","multiSelect":true,"options":[]}],
                            "answers":{"Color?":"Red","Size?":"Small, Large"}}}}})");
    // alwaysAllow and bypass print this same plain allow for the claude source.
    const Json claudeAllowPlain =
        *parseJson(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    const Json claudeDeny =
        *parseJson(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny"}}})");
    // Codex output adds "continue":true and never carries answers or permissions, even when the
    // reply holds them.
    const Json codexAllow = *parseJson(
        R"({"continue":true,"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})");
    const Json codexDeny = *parseJson(
        R"({"continue":true,"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny"}}})");

    // reply goes through Application. noReply is a RawListener that reads the request and closes
    // without answering. unreadable answers with a line whose decision is not one the hook knows.
    enum class Answer
    {
        reply,
        noReply,
        unreadable,
    };
    struct Case
    {
        std::string name;
        std::string source;
        Answer answer;
        CVReply reply;
        std::optional<Json> printed;
    };
    // Carries both the offered and the unoffered permission, so the allow cases show that only the
    // offered one is printed back.
    const std::vector<std::string> bothPermissions = {offered, unoffered};
    const std::vector<Case> cases = {
        {"claude allow with answers and permissions",
         "claude",
         Answer::reply,
         {CVDecision::allow, std::vector<std::string>{"Red", "Small, Large"}, bothPermissions},
         claudeAllowFull},
        {"claude alwaysAllow",
         "claude",
         Answer::reply,
         {CVDecision::alwaysAllow, std::nullopt, std::nullopt},
         claudeAllowPlain},
        {"claude bypass", "claude", Answer::reply, {CVDecision::bypass, std::nullopt, std::nullopt}, claudeAllowPlain},
        {"claude deny drops answers",
         "claude",
         Answer::reply,
         {CVDecision::deny, std::vector<std::string>{"x"}, bothPermissions},
         claudeDeny},
        {"claude ask", "claude", Answer::reply, {CVDecision::ask, std::nullopt, std::nullopt}, std::nullopt},
        {"claude no reply", "claude", Answer::noReply, {}, std::nullopt},
        {"claude unreadable reply", "claude", Answer::unreadable, {}, std::nullopt},
        {"codex allow",
         "codex",
         Answer::reply,
         {CVDecision::allow, std::vector<std::string>{"x"}, bothPermissions},
         codexAllow},
        {"codex alwaysAllow",
         "codex",
         Answer::reply,
         {CVDecision::alwaysAllow, std::nullopt, std::nullopt},
         codexAllow},
        {"codex bypass", "codex", Answer::reply, {CVDecision::bypass, std::nullopt, std::nullopt}, codexAllow},
        {"codex deny", "codex", Answer::reply, {CVDecision::deny, std::nullopt, std::nullopt}, codexDeny},
        {"codex ask", "codex", Answer::reply, {CVDecision::ask, std::nullopt, std::nullopt}, std::nullopt},
        {"codex no reply", "codex", Answer::noReply, {}, std::nullopt},
        {"codex unreadable reply", "codex", Answer::unreadable, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Claude-style sources share claudeInput; only "codex" uses codexInput.
        const auto& input = c.source == "codex" ? codexInput : claudeInput;
        Outcome outcome;
        if (c.answer == Answer::reply) {
            app.setReply(c.reply);
            outcome = runHook(dir, {"--source", c.source}, input, environment);
            EXPECT_EQ(app.take(1).size(), 1u);
        } else {
            // A copy of the environment points the hook at a RawListener on its own socket.
            auto env = environment;
            env["CORVELLE_SOCKET"] = (dir.path() / "raw.sock").string();
            RawListener raw(dir.path() / "raw.sock",
                            c.answer == Answer::unreadable ? "{\"decision\":\"maybe\"}\n" : "");
            outcome = runHook(dir, {"--source", c.source}, input, env);
            // line() joins the listener's thread, so this runs only after the request has been
            // read.
            EXPECT_TRUE(decodeInbound(raw.line())) << "the request reached the listener";
            // Removing the socket file lets the next RawListener bind the same path.
            fs::remove(dir.path() / "raw.sock");
        }
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        if (!c.printed) {
            EXPECT_EQ(outcome.out, "");
            continue;
        }
        ASSERT_FALSE(outcome.out.empty());
        EXPECT_EQ(outcome.out.back(), '\n');
        // find returns the first newline; when that is the last byte, the output is a single line.
        EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "exactly one line";
        EXPECT_EQ(parseJson(outcome.out), c.printed) << outcome.out;
    }
    EXPECT_EQ(missedLog(home), "") << "CORVELLE_SOCKET was set throughout";
}

TEST_F(HookEndToEnd, AnOversizedRequestStillReachesTheApplication)
{
    Application app(socket);
    app.setReply(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
    // Two 3,000,000-byte strings: one is the Write content and the other fills "plan".
    const std::string content(3000000, 'w');
    const std::string input =
        R"({"hook_event_name":"PermissionRequest","tool_name":"Write","tool_input":{"file_path":"/w/f.txt","content":")"
        + content + R"(","plan":")" + content + R"("}})";
    // No --source, so the request goes through the claude-style reader and prints the claude-style
    // allow.
    const auto outcome = runHook(dir, {}, input, environment);
    const auto received = app.take(1);
    ASSERT_EQ(received.size(), 1u);
    ASSERT_TRUE(received[0].diffNew);
    // diffNew holds the Write content cut to a non-empty prefix, while "plan" is dropped first;
    // cutFields lists both, in that order.
    EXPECT_EQ(*received[0].diffNew, content.substr(0, received[0].diffNew->size()));
    EXPECT_GT(received[0].diffNew->size(), 0u);
    // Even after the cut, the encoded message must fit one line of at most kMaxLineBytes.
    EXPECT_LE(encodeInbound(received[0]).size(), kMaxLineBytes);
    EXPECT_EQ(received[0].detail, "/w/f.txt");
    EXPECT_EQ(received[0].cutFields, (std::vector<std::string>{"plan", "diffNew"}));
    EXPECT_EQ(
        parseJson(outcome.out),
        parseJson(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"));
}

TEST_F(HookEndToEnd, OnlyACommandTooLongForTheLineIsCutAndTheCutIsMarked)
{
    Application app(socket);
    app.setReply(CVReply{CVDecision::ask, std::nullopt, std::nullopt});
    struct Case
    {
        const char* name;
        std::size_t filler;
        bool cut;
    };
    // Only the second size exceeds what one line holds.
    const Case cases[] = {
        {"300,000 bytes travel whole", 300000, false},
        {"1,500,000 bytes are cut and marked", 1500000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the cut drops is what would have run last.
        const std::string command = "echo " + std::string(c.filler, 'a') + " ; rm -rf ~";
        const std::string input =
            R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","session_id":"S1","cwd":")" + plain.string()
            + R"(","tool_input":{"command":")" + command + R"("}})";
        const auto outcome = runHook(dir, {"--source", "claude"}, input, environment);
        EXPECT_EQ(outcome.status, 0);
        const auto received = app.take(1);
        ASSERT_EQ(received.size(), 1u);
        ASSERT_TRUE(received[0].detail);
        const std::string& detail = *received[0].detail;
        if (!c.cut) {
            // A command that fits arrives whole, and cutFields is left unset rather than empty.
            EXPECT_EQ(detail, command);
            EXPECT_FALSE(received[0].cutFields);
            continue;
        }
        // Only detail is cut and marked; the other fields are left as they were.
        EXPECT_EQ(received[0].cutFields, std::vector<std::string>{"detail"});
        EXPECT_EQ(detail, command.substr(0, detail.size()));
        EXPECT_EQ(detail.find("rm -rf"), std::string::npos);
        // Cut to what the line holds, not to some fixed smaller size.
        const std::size_t line = encodeInbound(received[0]).size();
        EXPECT_LE(line, kMaxLineBytes);
        EXPECT_GT(line, kMaxLineBytes - 100);
        // The fields besides detail still arrive after the cut.
        EXPECT_EQ(received[0].tool, "Bash");
        EXPECT_EQ(received[0].sessionId, "S1");
    }
}

TEST_F(HookEndToEnd, WithoutAnApplicationTheMissIsLogged)
{
    // The session id holds a newline, which the log must not let split the entry.
    const std::string request =
        R"({"hook_event_name":"PermissionRequest","tool_name":"Bash","tool_input":{"command":"ls"},"session_id":"S\n1"})";
    auto env = environment;
    // With CORVELLE_SOCKET unset and no server at the default path under this HOME, the request
    // has nowhere to go and is logged.
    env.erase("CORVELLE_SOCKET");
    auto outcome = runHook(dir, {"--source", "qwen"}, request, env);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    const auto log = missedLog(home);
    ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The newline in the session id is written as '?', so the miss stays one line; the text before
    // " source=" ends with the timestamp's Z.
    EXPECT_NE(log.find("Z source=qwen tool=Bash sid=S?1\n"), std::string::npos) << log;

    // Codex requests and notify messages are never logged.
    runHook(dir, {"--source", "codex"}, R"({"hook_event_name":"PermissionRequest","tool_name":"Bash"})", env);
    runHook(dir, {}, R"({"hook_event_name":"PreToolUse","tool_name":"Bash"})", env);
    // Neither run changed the log.
    EXPECT_EQ(missedLog(home), log);

    // An empty CORVELLE_SOCKET or a path where nothing listens also leaves the log unchanged; only
    // the unset variable above led to a logged miss.
    for (const std::string& value : {std::string(), (dir.path() / "nothing.sock").string()}) {
        SCOPED_TRACE("CORVELLE_SOCKET=" + value);
        env["CORVELLE_SOCKET"] = value;
        outcome = runHook(dir, {}, request, env);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(missedLog(home), log);
    }
}

TEST_F(HookEndToEnd, QwenRequestsGiveUpBeforeQwenShowsItsOwnDialog)
{
    // The user's own application, at its usual place, shows the card and never answers.
    auto env = environment;
    env.erase("CORVELLE_SOCKET");
    // The hook falls back to run/corvelle.sock under HOME when CORVELLE_SOCKET is unset.
    fs::create_directories(home / ".corvelle" / "run");
    // No setReply, so the request is recorded and never answered.
    Application app(home / ".corvelle" / "run" / "corvelle.sock");
    const std::string request =
        R"({"hook_event_name":"PermissionRequest","tool_name":"run_shell_command","tool_input":{"command":"ls"}})";

    const auto started = std::chrono::steady_clock::now();
    // The 90 s limit lies well past the hook's own wait, so runHook's kill never cuts the run
    // short.
    const auto outcome = runHook(dir, {"--source", "qwen"}, request, env, std::nullopt, 90s);
    const auto waited = std::chrono::steady_clock::now() - started;

    // Qwen stops waiting after 60 s; the hook is gone before that, leaving the answer to Qwen.
    EXPECT_LT(waited, 60s);
    // The hook waits at least 54 s before giving up, and exits quietly with status 0.
    EXPECT_GE(waited, 54s);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    const auto received = app.take(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().type, CVMessageType::request);
    EXPECT_EQ(received.front().source, "qwen");
    // The application saw the request, so it was not missed.
    EXPECT_EQ(missedLog(home), "");
}

TEST_F(HookEndToEnd, TheLogIsTrimmedToItsLastLines)
{
    auto env = environment;
    env.erase("CORVELLE_SOCKET");
    std::string lines;
    // Fills the log with numbered old lines until it passes 256,000 bytes.
    for (int i = 0; lines.size() <= 256000; ++i)
        lines += "2026-01-01T00:00:00Z source=claude tool=Bash sid=old-" + std::to_string(i) + "\n";
    write(home / ".corvelle" / "data" / "missed-permissions.log", lines);
    runHook(dir, {}, R"({"hook_event_name":"PermissionRequest","tool_name":"Edit","session_id":"new"})", env);
    const auto log = missedLog(home);
    // After the new miss, the trim keeps exactly 500 lines: the last 499 old ones plus the new
    // one.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 500);
    EXPECT_TRUE(log.ends_with(" source=claude tool=Edit sid=new\n"));
    // Walks back over 499 newlines from the end. Each rfind starts two bytes before the current
    // line's start, to skip that line's own newline, so tailStart ends at the first of the last
    // 499 old lines.
    std::size_t tailStart = lines.size();
    for (int i = 0; i < 499; ++i)
        tailStart = lines.rfind('\n', tailStart - 2) + 1;
    EXPECT_TRUE(log.starts_with(lines.substr(tailStart))) << log.substr(0, 200);
}

TEST_F(HookEndToEnd, BadInputNeverFailsTheAgent)
{
    Application app(socket);
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    };
    // Covers unreadable input, non-object JSON, an absent --source value, very deep nesting and
    // fields of the wrong type. Every case must exit 0 with no output on either stream.
    const std::vector<Case> cases = {
        {"empty", {}, ""},
        {"garbage", {}, "\x01\xFF not json {"},
        {"array", {}, "[1,2,3]"},
        {"string", {}, "\"PermissionRequest\""},
        {"missing --source value", {"--source"}, "{}"},
        {"deep nesting", {"--source", "gemini"}, std::string(200000, '[')},
        {"deep nesting inside an event is not read",
         {},
         R"({"hook_event_name":"PreToolUse","tool_input":)" + std::string(100000, '[') + std::string(100000, ']')
             + "}"},
        {"tool input of another type", {}, R"({"hook_event_name":"PreToolUse","tool_input":"x"})"},
        {"wrong types", {}, R"({"hook_event_name":5,"tool_input":"x","transcript_path":7,"cwd":[]})"},
        {"wrong types for a known event",
         {},
         R"({"hook_event_name":"Stop","transcript_path":"/dev/zero","cwd":"/nonexistent","session_id":{}})"},
        {"cursor with odd roots", {"--source", "cursor"}, R"({"hook_event_name":"stop","workspace_roots":[1,"/a"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runHook(dir, c.arguments, c.input, environment);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "");
    }
    // Only the well-formed known events reached the application.
    const auto received = app.take(3);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].event, "PreToolUse");
    EXPECT_EQ(received[0].detail, std::nullopt);
    EXPECT_EQ(received[1].event, "Stop");
    EXPECT_EQ(received[1].sessionId, std::nullopt);
    EXPECT_EQ(received[2].source, "cursor");
    EXPECT_EQ(received[2].cwd, std::nullopt);
}

TEST_F(HookEndToEnd, ATerminalOnStandardInputCountsAsEmptyInput)
{
    Application app(socket);
    // Opens a pseudo-terminal pair; the peer named by ptsname becomes the hook's standard input,
    // and no one ever types into it.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const fs::path terminal = ::ptsname(master);
    const auto start = std::chrono::steady_clock::now();
    // The notice JSON comes as an argument, so the session id T7 reaches the application without
    // reading the terminal.
    const auto outcome = runHook(dir, {"--source", "codex", R"({"thread-id":"T7"})"}, "", environment, terminal);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the hook must not wait for a person to type";
    EXPECT_EQ(outcome.status, 0);
    const auto received = app.take(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].sessionId, "T7");
    ::close(master);
}
