#include "core/base/Log.h"
#include "core/base/OpenFileLimit.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"
#include "core/protocol/UnixSocket.h"
#include "support/RequestingChild.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using corvelle::testing::RequestingChild;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Under /tmp: socket paths have a short limit.
class TempDir : public corvelle::testing::ScopedTempDir
{
public:
    TempDir()
        : ScopedTempDir("cvipc", "/tmp")
    {
    }
};

// Collects what the server's callbacks saw, and lets a test wait for it.
struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CVInbound> notifies;
    std::vector<CVInbound> requests;
    std::vector<std::string> cancels;
    std::vector<CVInbound> controls;
    std::vector<IPCServer::ReplyFunction> replies;
    std::vector<IPCServer::RespondFunction> responds;

    template <typename Predicate> bool waitFor(Predicate predicate, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, predicate);
    }
};

struct ServerHarness
{
    explicit ServerHarness(std::string path, IPCServer::Options options = {})
        : server(
            std::move(path),
            [this](const CVInbound& m) {
                std::lock_guard lock(record.mutex);
                record.notifies.push_back(m);
                record.changed.notify_all();
            },
            [this](const std::string&, const CVInbound& m, IPCServer::ReplyFunction reply) {
                std::lock_guard lock(record.mutex);
                record.requests.push_back(m);
                record.replies.push_back(std::move(reply));
                record.changed.notify_all();
            },
            [this](const std::string& id) {
                std::lock_guard lock(record.mutex);
                record.cancels.push_back(id);
                record.changed.notify_all();
            },
            [this](const CVInbound& m, IPCServer::RespondFunction respond) {
                std::lock_guard lock(record.mutex);
                record.controls.push_back(m);
                record.responds.push_back(std::move(respond));
                record.changed.notify_all();
            },
            options)
    {
    }

    Recorder record;
    IPCServer server;
};

// A client that speaks raw bytes, for what IPCClient never sends.
class RawClient
{
public:
    explicit RawClient(const std::string& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = makeUnixAddr(path);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0;
    }
    ~RawClient()
    {
        close();
    }
    bool connected() const
    {
        return m_connected;
    }
    void write(const std::string& bytes)
    {
        ASSERT_TRUE(sendAll(m_fd, bytes));
    }
    void finishSending()
    {
        ::shutdown(m_fd, SHUT_WR);
    }
    std::string readAll()
    {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        return out;
    }
    /// Everything up to the end of the stream; absent when the stream did not end in time.
    std::optional<std::string> readToEnd(std::chrono::milliseconds limit = 5s)
    {
        timeval wait{};
        wait.tv_sec = static_cast<time_t>(limit.count() / 1000);
        wait.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string out;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0)
                return out;
            else if (errno != EINTR)
                return std::nullopt;
        }
    }
    int fd() const
    {
        return m_fd;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

std::string notifyLine(const std::string& detail = "d")
{
    auto m = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    m.detail = detail;
    return encodeInbound(m);
}

std::string requestLine()
{
    auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    m.tool = "Bash";
    return encodeInbound(m);
}

std::string controlLine(const std::string& action, std::optional<double> replyBy = std::nullopt)
{
    auto m = CVInbound::make(CVMessageType::control, "cli", action);
    m.replyBy = replyBy;
    return encodeInbound(m);
}

// Holds the thread that passes it, once armed, until released; the test waits until it is held.
struct Hold
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool held = false;
    bool released = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        if (!armed)
            return;
        armed = false;
        held = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    void arm()
    {
        std::lock_guard lock(mutex);
        armed = true;
    }
    bool waitHeld()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [this] { return held; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

class IPCTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socketPath = (dir.path() / "corvelle.sock").string();
        socketEnv.emplace("CORVELLE_SOCKET", socketPath);
    }

    TempDir dir;
    std::string socketPath;
    std::optional<corvelle::testing::ScopedEnv> socketEnv;
};

} // namespace

TEST_F(IPCTest, RequestRoundTripWritesOnlyTheFirstReply)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());

    std::optional<CVReply> received;
    std::thread client([&] {
        auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        request.tool = "Bash";
        received = IPCClient::send(request);
    });
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    EXPECT_EQ(h.record.requests[0].tool, "Bash");
    CVReply first{CVDecision::alwaysAllow, std::vector<std::string>{"A"}, std::nullopt};
    h.record.replies[0](first);
    h.record.replies[0](CVReply{CVDecision::deny, std::nullopt, std::nullopt});
    client.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, first);
    EXPECT_TRUE(h.record.cancels.empty());
}

TEST_F(IPCTest, HangUpCancelsOnceAndDropsLaterReplies)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    {
        RawClient client(socketPath);
        ASSERT_TRUE(client.connected());
        client.write(encodeInbound(CVInbound::make(CVMessageType::request, "codex", "PreToolUse")) + "\n");
        ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    }
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.cancels.size() == 1; }));
    h.record.replies[0](CVReply{CVDecision::allow, std::nullopt, std::nullopt});
    EXPECT_FALSE(h.record.waitFor([&] { return h.record.cancels.size() > 1; }, 50ms));
    std::lock_guard lock(h.record.mutex);
    EXPECT_EQ(h.record.cancels.size(), 1u);
}

TEST_F(IPCTest, ControlAnswersAndTimesOut)
{
    IPCServer::Options options;
    options.controlWait = 300ms;
    ServerHarness h(socketPath, options);
    ASSERT_TRUE(h.server.start());

    std::optional<std::string> answered;
    std::thread client(
        [&] { answered = IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "list")); });
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 1; }));
    h.record.responds[0](R"({"ok":true})");
    h.record.responds[0](R"({"ok":"second"})");
    client.join();
    EXPECT_EQ(answered, R"({"ok":true})");

    const auto start = std::chrono::steady_clock::now();
    const auto silent = IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "list"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(silent, R"({"ok":false,"error":"timeout"})");
}

TEST_F(IPCTest, AControlShortcutAnswersAtOnceOrLeavesTheMessageToTheHandler)
{
    // The shortcut answers "approve" itself, allowing the waiting request; the rest it leaves.
    ServerHarness* harness = nullptr;
    std::atomic<int> asked{0};
    IPCServer::Options options;
    options.controlShortcut = [&](const CVInbound& m) -> std::optional<std::string> {
        ++asked;
        if (m.event != "approve")
            return std::nullopt;
        std::lock_guard lock(harness->record.mutex);
        harness->record.replies.at(0)(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
        return R"({"ok":"at once"})";
    };
    ServerHarness h(socketPath, options);
    harness = &h;
    ASSERT_TRUE(h.server.start());

    RawClient hook(socketPath);
    hook.write(requestLine() + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    EXPECT_EQ(IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "approve")), R"({"ok":"at once"})");
    const auto hookGot = hook.readToEnd();
    ASSERT_TRUE(hookGot);
    EXPECT_EQ(decodeReply(*hookGot), (CVReply{CVDecision::allow, std::nullopt, std::nullopt}));

    std::optional<std::string> listed;
    std::thread client(
        [&] { listed = IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "list")); });
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 1; }));
    h.record.responds[0](R"({"ok":true})");
    client.join();
    EXPECT_EQ(listed, R"({"ok":true})");

    // A command whose client stopped waiting is neither answered at once nor handed on.
    RawClient late(socketPath);
    late.write(controlLine("approve", replyClockNow() - 0.5) + "\n");
    EXPECT_EQ(late.readToEnd(), "");
    EXPECT_EQ(asked.load(), 2);
    std::lock_guard lock(h.record.mutex);
    ASSERT_EQ(h.record.controls.size(), 1u) << "the shortcut's answer took the message out of the handler's way";
    EXPECT_EQ(h.record.controls[0].event, "list");
}

TEST_F(IPCTest, RepliesAShortcutGaveReachTheirHooksBeforeItsAnswerIsWritten)
{
    // Two commands read in one turn of the loop: the shortcut answers the first, allowing the
    // waiting request, and holds the loop in the second. By then the request's reply must be on
    // its socket, not waiting for the turn's end.
    ServerHarness* harness = nullptr;
    Hold turn;
    Hold second;
    std::atomic<bool> inTurn{false};
    IPCServer::Options options;
    options.turnBegins = [&] {
        inTurn = true;
        turn.pass();
    };
    options.turnEnds = [&] { inTurn = false; };
    options.controlShortcut = [&](const CVInbound& m) -> std::optional<std::string> {
        if (m.event == "list") {
            second.pass();
            return std::nullopt;
        }
        std::lock_guard lock(harness->record.mutex);
        harness->record.replies.at(0)(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
        return R"({"ok":true})";
    };
    ServerHarness h(socketPath, options);
    harness = &h;
    // Whatever fails, the loop is let go before the server ends.
    struct ReleaseAtEnd
    {
        Hold& turn;
        Hold& second;
        ~ReleaseAtEnd()
        {
            turn.release();
            second.release();
        }
    } releaseAtEnd{turn, second};
    ASSERT_TRUE(h.server.start());
    RawClient hook(socketPath);
    hook.write(requestLine() + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    // The request's turn is over (a connection made during it would be accepted in it).
    while (inTurn)
        std::this_thread::yield();

    turn.arm();
    second.arm();
    RawClient approve(socketPath);
    ASSERT_TRUE(turn.waitHeld()) << "the loop woke for the connection and waits before accepting it";
    approve.write(controlLine("approve") + "\n");
    RawClient list(socketPath);
    list.write(controlLine("list") + "\n");
    turn.release();
    ASSERT_TRUE(second.waitHeld());

    EXPECT_EQ(approve.readToEnd(), "{\"ok\":true}\n");
    pollfd ready{hook.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 1) << "the hook's reply was not written before the command's answer";
    second.release();
    const auto hookGot = hook.readToEnd();
    ASSERT_TRUE(hookGot);
    EXPECT_EQ(decodeReply(*hookGot), (CVReply{CVDecision::allow, std::nullopt, std::nullopt}));
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 1; }));
    h.record.responds[0](R"({"ok":true})");
    EXPECT_EQ(list.readToEnd(), "{\"ok\":true}\n");
}

TEST_F(IPCTest, NotifyIsDeliveredWithoutReply)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "gemini", "Stop")));
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }));
    EXPECT_EQ(h.record.notifies[0].source, "gemini");

    RawClient raw(socketPath);
    raw.write(notifyLine() + "\n");
    EXPECT_EQ(raw.readAll(), "");
}

TEST_F(IPCTest, EveryHandlerCallOfATurnFallsBetweenTheTurnHooks)
{
    // Whoever the handlers hand their work to is woken once a turn, at its end: a handler
    // called outside a turn would wait for the next one.
    std::atomic<int> depth{0};
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
    std::atomic<int> outside{0};
    std::atomic<int> handled{0};
    IPCServer::Options options;
    options.turnBegins = [&] {
        ++begins;
        ++depth;
    };
    options.turnEnds = [&] {
        --depth;
        ++ends;
    };
    auto inside = [&] {
        if (depth.load() != 1)
            ++outside;
        ++handled;
    };
    IPCServer server(
        socketPath,
        [&](const CVInbound&) { inside(); },
        [&](const std::string&, const CVInbound&, IPCServer::ReplyFunction reply) {
            inside();
            reply(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
        },
        [&](const std::string&) { inside(); },
        [&](const CVInbound&, IPCServer::RespondFunction respond) {
            inside();
            respond(R"({"ok":true})");
        },
        options);
    ASSERT_TRUE(server.start());
    constexpr int kClients = 4;
    constexpr int kEach = 40;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < kEach; ++i)
                IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "PreToolUse"), socketPath);
            EXPECT_TRUE(IPCClient::send(CVInbound::make(CVMessageType::request, "claude", "PreToolUse"), socketPath));
            EXPECT_EQ(IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "list"), socketPath),
                      R"({"ok":true})");
        });
    for (auto& client : clients)
        client.join();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (handled.load() < kClients * (kEach + 2) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    server.stop();
    EXPECT_EQ(handled.load(), kClients * (kEach + 2));
    EXPECT_EQ(outside.load(), 0);
    EXPECT_GT(begins.load(), 0);
    EXPECT_EQ(begins.load(), ends.load());
}

TEST_F(IPCTest, LineLimitsAndFraming)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());

    // Pad the detail so the whole line is exactly at, then one byte over, the limit.
    const std::size_t overhead = notifyLine("").size();
    const std::string exact = notifyLine(std::string(kMaxLineBytes - overhead, 'x'));
    ASSERT_EQ(exact.size(), kMaxLineBytes);
    const std::string over = notifyLine(std::string(kMaxLineBytes - overhead + 1, 'y'));

    struct Case
    {
        const char* name;
        std::string bytes;
        bool closeSending;
        bool served;
    } cases[] = {
        {"exactly the limit", exact + "\n", false, true},
        {"one byte over", over + "\n", false, false},
        {"no line feed, then end of stream", notifyLine("eof"), true, true},
        {"empty line", "\n", false, false},
        {"not JSON", "hello\n", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before;
        {
            std::lock_guard lock(h.record.mutex);
            before = h.record.notifies.size();
        }
        RawClient client(socketPath);
        client.write(c.bytes);
        if (c.closeSending)
            client.finishSending();
        client.readAll(); // the server closes when done
        if (c.served) {
            EXPECT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == before + 1; }));
        } else {
            // The server reads connections in the order they came: once a later line is served,
            // this one had its turn.
            RawClient marker(socketPath);
            marker.write(notifyLine("marker") + "\n");
            ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() > before; }));
            std::lock_guard lock(h.record.mutex);
            EXPECT_EQ(h.record.notifies.size(), before + 1);
            EXPECT_EQ(h.record.notifies.back().detail.value_or(""), "marker");
        }
    }
}

TEST_F(IPCTest, InvalidUtf8IsRepaired)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    RawClient client(socketPath);
    client.write(R"({"type":"notify","source":"claude","event":"Stop","detail":"a)"
                 "\xff"
                 R"(b"})"
                 "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }));
    EXPECT_EQ(h.record.notifies[0].detail,
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(IPCTest, PathLengthLimit)
{
    const std::string base = dir.path().string() + "/";
    const std::string ok = base + std::string(103 - base.size(), 's');
    const std::string tooLong = base + std::string(104 - base.size(), 't');
    ASSERT_EQ(ok.size(), 103u);

    ServerHarness good(ok);
    EXPECT_TRUE(good.server.start());
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "c", "e"), ok));
    EXPECT_TRUE(good.record.waitFor([&] { return good.record.notifies.size() == 1; }));

    ServerHarness bad(tooLong);
    const auto refused = bad.server.start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Unix socket path exceeds the platform limit");
    EXPECT_EQ(bad.server.listenFD(), -1);
    EXPECT_FALSE(IPCClient::sendRaw(notifyLine(), tooLong, 1, false));

    ServerHarness empty("");
    EXPECT_FALSE(empty.server.start());
}

TEST_F(IPCTest, SocketFileHandling)
{
    {
        ServerHarness h(socketPath);
        ASSERT_TRUE(h.server.start());
        struct stat st
        {
        };
        ASSERT_EQ(::lstat(socketPath.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The server object goes away without stop(): the stale socket stays for the next start.
    }
    {
        ServerHarness again(socketPath);
        EXPECT_TRUE(again.server.start());
        EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "c", "e")));
        EXPECT_TRUE(again.record.waitFor([&] { return again.record.notifies.size() == 1; }));
        again.server.stop();
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
        EXPECT_EQ(again.server.listenFD(), -1);
    }
    {
        std::ofstream(socketPath) << "user data";
        ServerHarness blocked(socketPath);
        const auto refused = blocked.server.start();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message().rfind("bind() failed errno=", 0), 0u);
        blocked.server.stop();
        EXPECT_TRUE(fs::is_regular_file(socketPath));
        fs::remove(socketPath);
    }
    {
        // stop() on a server that never started removes a socket at its path.
        ServerHarness first(socketPath);
        ASSERT_TRUE(first.server.start());
        ServerHarness never(socketPath);
        never.server.stop();
        EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
    }
}

TEST_F(IPCTest, RemoteSocketRefusesControlAndStampsHost)
{
    IPCServer::Options options;
    options.remoteHost = "build-box";
    options.controlWait = 200ms;
    std::atomic<int> shortcutAsked{0};
    options.controlShortcut = [&](const CVInbound&) -> std::optional<std::string> {
        ++shortcutAsked;
        return R"({"ok":true})";
    };
    ServerHarness h(socketPath, options);
    ASSERT_TRUE(h.server.start());

    auto message = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    message.host = "forged";
    message.terminal = "iTerm";
    message.tty = "ttys001";
    message.termMeta = std::map<std::string, std::string>{{"tmuxPane", "%1"}};
    IPCClient::send(message);
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }));
    const CVInbound& got = h.record.notifies[0];
    EXPECT_EQ(got.host, "build-box");
    EXPECT_FALSE(got.terminal);
    EXPECT_FALSE(got.tty);
    EXPECT_FALSE(got.termMeta);

    EXPECT_FALSE(IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "approve_all")));
    std::lock_guard lock(h.record.mutex);
    EXPECT_TRUE(h.record.controls.empty());
    EXPECT_EQ(shortcutAsked.load(), 0);
}

TEST_F(IPCTest, DataFoldersAndSocketOverride)
{
    const corvelle::testing::ScopedEnv home("HOME", dir.path().string());
    ASSERT_TRUE(CVPaths::ensure());
    ::chmod(CVPaths::data().c_str(), 0755);
    ASSERT_TRUE(CVPaths::ensure());
    for (const auto& folder : {CVPaths::home(), CVPaths::bin(), CVPaths::run(), CVPaths::cache(), CVPaths::data()}) {
        SCOPED_TRACE(folder.string());
        struct stat st
        {
        };
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_EQ(CVPaths::socket(), socketPath);
    socketEnv.emplace("CORVELLE_SOCKET", "");
    EXPECT_EQ(CVPaths::socket(), dir.path() / ".corvelle" / "run" / "corvelle.sock");
}

TEST_F(IPCTest, OtherUsersAreRefusedBothWays)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
        GTEST_FAIL()
            << "needs setpriv and python3, and one is not installed (scripts/install-deps.sh --tests installs it)";
    ::chmod(dir.path().c_str(), 0777);
    const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";

    // A client of another uid: the server hangs up without calling back.
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    ::chmod(socketPath.c_str(), 0666);
    const std::string client = asNobody
                               + "/usr/bin/python3 -c \"import socket;s=socket.socket(socket.AF_UNIX);s.connect('"
                               + socketPath + "');s.sendall(b'" + notifyLine() + "\\n');print(s.recv(10))\"";
    std::system((client + " 2>/dev/null").c_str());
    // Our own line, sent after, is served once the other user's connection has had its turn.
    RawClient marker(socketPath);
    marker.write(notifyLine("marker") + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return !h.record.notifies.empty(); }));
    {
        std::lock_guard lock(h.record.mutex);
        ASSERT_EQ(h.record.notifies.size(), 1u);
        EXPECT_EQ(h.record.notifies[0].detail.value_or(""), "marker");
    }
    h.server.stop();

    // A server of another uid: its reply is not trusted. It listens under another name and then
    // moves its socket into place, so the socket's path appears only once it takes connections.
    const std::string foreignPath = (dir.path() / "foreign.sock").string();
    const std::string bindPath = foreignPath + ".new";
    const std::string server =
        asNobody + "/usr/bin/python3 -c \"import socket,os;s=socket.socket(socket.AF_UNIX);s.bind('" + bindPath
        + "');os.chmod('" + bindPath + "',0o666);s.listen(1);os.rename('" + bindPath + "','" + foreignPath
        + "');c,_=s.accept();c.recv(65536);c.sendall(b'{\\\"decision\\\":"
          "\\\"allow\\\"}\\n')\" 2>/dev/null &";
    ASSERT_EQ(std::system(server.c_str()), 0);
    for (int i = 0; i < 500 && !fs::exists(foreignPath); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(foreignPath)) << "the other user's server did not start";
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::request, "c", "e"), foreignPath, 2));
}

TEST_F(IPCTest, ClientTimeoutKeepsFractions)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::request, "c", "e"), std::nullopt, 0.3));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3s);
    // The client went away: the request is withdrawn.
    EXPECT_TRUE(h.record.waitFor([&] { return h.record.cancels.size() == 1; }));
}

TEST_F(IPCTest, WaitForRepliesCoversConnectionsStillWriting)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    EXPECT_TRUE(h.server.waitForReplies(std::chrono::milliseconds(10))) << "nothing is being served";

    std::optional<CVReply> received;
    std::thread client([&] { received = IPCClient::send(CVInbound::make(CVMessageType::request, "c", "e")); });
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    EXPECT_FALSE(h.server.waitForReplies(std::chrono::milliseconds(50))) << "a request still owes its reply";
    h.record.replies[0](CVReply{CVDecision::ask, std::nullopt, std::nullopt});
    EXPECT_TRUE(h.server.waitForReplies(std::chrono::seconds(5)));
    client.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->decision, CVDecision::ask);
}

namespace
{

std::size_t entriesIn(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// This process's threads.
std::size_t threadCount()
{
    // ThreadSanitizer starts a thread of its own when the program first makes one: a thread made
    // and ended before the first count keeps it out of the difference.
    static const bool settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    static_cast<void>(settled);
    return entriesIn("/proc/self/task");
}

// This process's open descriptors (the one that lists them included).
std::size_t descriptorCount()
{
    return entriesIn("/proc/self/fd");
}

// Lowers the soft limit on open descriptors for the life of the object.
class SoftFileLimit
{
public:
    explicit SoftFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(soft, m_saved.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~SoftFileLimit()
    {
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    SoftFileLimit(const SoftFileLimit&) = delete;
    SoftFileLimit& operator=(const SoftFileLimit&) = delete;

private:
    rlimit m_saved{};
};

// Descriptors held open to use up the process's limit.
struct Fillers
{
    std::vector<int> fds;
    ~Fillers()
    {
        release();
    }
    void release()
    {
        for (const int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

} // namespace

TEST_F(IPCTest, EndsTheStreamRightAfterAnAnswerAndOnCancel)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    const std::string request = encodeInbound(CVInbound::make(CVMessageType::request, "claude", "PreToolUse")) + "\n";
    const CVReply allow{CVDecision::allow, std::nullopt, std::nullopt};

    // The clients keep their own ends open: only the server ending the stream ends their reads.
    RawClient answered(socketPath);
    answered.write(request);
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    h.record.replies[0](allow);
    EXPECT_EQ(answered.readToEnd(), encodeReply(allow) + "\n");

    RawClient control(socketPath);
    control.write(encodeInbound(CVInbound::make(CVMessageType::control, "cli", "list")) + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 1; }));
    h.record.responds[0](R"({"ok":true})");
    EXPECT_EQ(control.readToEnd(), "{\"ok\":true}\n");

    // A client that stops sending withdraws its request: cancelled, and its stream ends at once.
    RawClient withdrawn(socketPath);
    withdrawn.write(request);
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 2; }));
    withdrawn.finishSending();
    EXPECT_EQ(withdrawn.readToEnd(), "");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.cancels.size() == 1; }));
    h.record.replies[1](allow);
    EXPECT_TRUE(h.server.waitForReplies(5s));
}

TEST(IPCClientTest, ControlWaitOutlastsTheServersWait)
{
    // Equal waits would race: the client would give up just as the server's time-out reply came.
    const auto client = std::chrono::duration<double>(IPCClient::kControlReplyWaitSeconds);
    EXPECT_GE(client - IPCServer::Options{}.controlWait, 1s);
}

TEST_F(IPCTest, ClosesConnectionsThatNeverSendTheirLine)
{
    IPCServer::Options options;
    options.readTimeout = 200ms;
    ServerHarness h(socketPath, options);
    ASSERT_TRUE(h.server.start());

    const auto start = std::chrono::steady_clock::now();
    RawClient silent(socketPath);
    RawClient partial(socketPath);
    partial.write(R"({"type":"notify","source":"claude")");
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop")));
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; })) << "others are served meanwhile";

    EXPECT_EQ(silent.readToEnd(), "");
    EXPECT_EQ(partial.readToEnd(), "");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 4s);
    std::lock_guard lock(h.record.mutex);
    EXPECT_EQ(h.record.notifies.size(), 1u);
}

TEST_F(IPCTest, LargeAnswersReachTheirClientsWithoutHoldingUpOthers)
{
    // The slow client reads only once the others are served; on a busy machine, or under the
    // data-race check, that takes longer than the usual stall limit, after which the server would
    // rightly drop it.
    IPCServer::Options options;
    options.readTimeout = 120s;
    ServerHarness h(socketPath, options);
    ASSERT_TRUE(h.server.start());
    // Far more than a socket buffer, and more than the line limit of what the server reads.
    const std::string large = R"({"ok":true,"pad":")" + std::string(6 * 1024 * 1024, 'x') + R"("})";
    const std::string controlLine = encodeInbound(CVInbound::make(CVMessageType::control, "cli", "list"));

    RawClient slow(socketPath);
    slow.write(controlLine + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 1; }));
    h.record.responds[0](large);

    // The first client reads nothing yet; the others are served all the same.
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop")));
    EXPECT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }));
    std::optional<std::string> viaClient;
    std::thread client(
        [&] { viaClient = IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "list")); });
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == 2; }));
    h.record.responds[1](large);
    client.join();
    EXPECT_TRUE(viaClient == large) << "the client reads a control reply past the server's line limit";

    EXPECT_TRUE(slow.readToEnd() == large + "\n");
    EXPECT_TRUE(h.server.waitForReplies(5s));
}

TEST_F(IPCTest, StopCancelsWaitingRequestsEndsTheThreadAndCanStartAgain)
{
    const std::size_t threadsBefore = threadCount();
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    EXPECT_EQ(threadCount(), threadsBefore + 1) << "one I/O thread";

    RawClient waiting(socketPath);
    waiting.write(encodeInbound(CVInbound::make(CVMessageType::request, "claude", "PreToolUse")) + "\n");
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == 1; }));
    h.server.stop();
    EXPECT_EQ(threadCount(), threadsBefore);
    {
        std::lock_guard lock(h.record.mutex);
        EXPECT_EQ(h.record.cancels.size(), 1u) << "a request that can no longer be answered is withdrawn";
    }
    EXPECT_EQ(waiting.readToEnd(), "");
    h.record.replies[0](CVReply{CVDecision::allow, std::nullopt, std::nullopt}); // dropped safely
    EXPECT_TRUE(h.server.waitForReplies(10ms));

    ASSERT_TRUE(h.server.start());
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop")));
    EXPECT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }));
}

TEST_F(IPCTest, ThousandWaitingRequestsHoldNoThreadsAndKeepADescriptorReserve)
{
    constexpr std::size_t kWaiting = 1000;
    const CVReply allow{CVDecision::allow, std::nullopt, std::nullopt};
    struct Case
    {
        const char* name;
        rlim_t limit;
    };
    // The usual desktop limit, where the application's own descriptors must stay free, and a
    // limit with room for every request and the reserve.
    const Case cases[] = {{"at the desktop limit", 1024}, {"with room for all", 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestingChild child(socketPath,
                              kWaiting,
                              encodeInbound(CVInbound::make(CVMessageType::request, "claude", "PreToolUse")) + "\n",
                              encodeReply(allow) + "\n");
        ASSERT_TRUE(child.started());
        const SoftFileLimit limit(c.limit);
        rlimit now{};
        ::getrlimit(RLIMIT_NOFILE, &now);
        if (now.rlim_cur != c.limit)
            GTEST_SKIP() << "the hard limit is below " << c.limit;
        ScopedLogCapture log;
        const std::size_t held = std::min(kWaiting, IPCServer::connectionLimit());
        ASSERT_LT(held + 200, static_cast<std::size_t>(c.limit)) << "a reserve is kept";

        const std::size_t threadsBefore = threadCount();
        ServerHarness h(socketPath);
        ASSERT_TRUE(h.server.start());
        const std::size_t descriptorsBefore = descriptorCount();
        ASSERT_TRUE(child.go());

        ASSERT_TRUE(h.record.waitFor([&] { return h.record.requests.size() == held; }, 60s))
            << h.record.requests.size() << " requests arrived";
        if (held < kWaiting) {
            for (int i = 0; i < 6000 && !log.contains("handing new requests back"); ++i)
                std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(log.contains("handing new requests back"));
        }
        EXPECT_EQ(threadCount(), threadsBefore + 1) << "one I/O thread, whatever the number of waiting requests";
        // Connections taken only to be handed back close as soon as their line is read. Until the
        // last of them is read, one may be open for a moment: the count must hold still.
        std::size_t descriptors = 0;
        for (int i = 0, still = 0; i < 2000 && still < 20; ++i) {
            const std::size_t now = descriptorCount();
            still = now == descriptors ? still + 1 : 0;
            descriptors = now;
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(descriptors, descriptorsBefore + held) << "one descriptor per waiting request";

        // Every request is answered twice as it comes (only the first answer counts), including
        // any that a freed place lets in after this first batch.
        std::atomic<bool> answering{true};
        std::thread answerer([&] {
            std::size_t answered = 0;
            while (answering.load()) {
                std::vector<IPCServer::ReplyFunction> fresh;
                {
                    std::lock_guard lock(h.record.mutex);
                    fresh.assign(h.record.replies.begin() + static_cast<std::ptrdiff_t>(answered),
                                 h.record.replies.end());
                    answered = h.record.replies.size();
                }
                for (const auto& reply : fresh) {
                    reply(allow);
                    reply(CVReply{CVDecision::deny, std::nullopt, std::nullopt});
                }
                std::this_thread::sleep_for(5ms);
            }
        });
        const auto answeredOnce = child.result(60s);
        answering.store(false);
        answerer.join();
        ASSERT_TRUE(answeredOnce);
        std::lock_guard lock(h.record.mutex);
        EXPECT_EQ(static_cast<std::size_t>(*answeredOnce), h.record.requests.size())
            << "every request that reached the application answered exactly once";
        EXPECT_EQ(*answeredOnce + child.handedBack(), static_cast<int>(kWaiting)) << "the rest handed back";
        if (held < kWaiting) {
            EXPECT_GT(child.handedBack(), 0);
        }
        EXPECT_FALSE(log.contains("accept failed")) << "the process never ran out";
        EXPECT_TRUE(h.record.cancels.empty());
    }
}

TEST_F(IPCTest, EveryStartAcceptsEvenWithClientsAlreadyConnecting)
{
    // Clients connect in a loop while the server starts: one already in the listen queue wakes
    // the server's loop at once, and each start must go on accepting.
    constexpr int kStarts = 40;
    constexpr int kClients = 8;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ServerHarness h(socketPath);
        std::atomic<bool> running{true};
        std::vector<std::thread> clients;
        // However this round ends, a failed assertion included, the clients stop and are joined.
        struct Ending
        {
            std::atomic<bool>& running;
            std::vector<std::thread>& clients;
            ~Ending()
            {
                running.store(false);
                for (auto& client : clients)
                    if (client.joinable())
                        client.join();
            }
        } ending{running, clients};
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&] {
                while (running.load())
                    IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop"));
            });
        }
        ASSERT_TRUE(h.server.start());
        EXPECT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() >= kClients; }, 20s));
        running.store(false);
        for (auto& client : clients)
            client.join();
        auto last = CVInbound::make(CVMessageType::notify, "claude", "Stop");
        last.detail = "after the race";
        IPCClient::send(last);
        EXPECT_TRUE(h.record.waitFor(
            [&] {
                return std::any_of(h.record.notifies.begin(), h.record.notifies.end(), [](const CVInbound& m) {
                    return m.detail == "after the race";
                });
            },
            20s))
            << "the server stopped accepting";
        h.server.stop();
    }
}

TEST_F(IPCTest, AControlWhoseClientStoppedWaitingIsNotCarriedOut)
{
    IPCServer::Options options;
    options.controlWait = 2s;
    ServerHarness h(socketPath, options);
    ASSERT_TRUE(h.server.start());
    const auto control = [](std::optional<double> replyBy) {
        auto message = CVInbound::make(CVMessageType::control, "cli", "approve_all");
        message.replyBy = replyBy;
        return encodeInbound(message) + "\n";
    };
    struct Case
    {
        const char* name;
        std::optional<double> replyBy;
        bool carriedOut;
    };
    const Case cases[] = {
        {"its moment passed before the line was read", replyClockNow() - 0.5, false},
        {"a client that still waits", replyClockNow() + 30, true},
        {"an older client that names no moment", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = h.record.controls.size();
        RawClient client(socketPath);
        client.write(control(c.replyBy));
        if (!c.carriedOut) {
            EXPECT_EQ(client.readToEnd(), "") << "closed without an answer";
            continue;
        }
        ASSERT_TRUE(h.record.waitFor([&] { return h.record.controls.size() == before + 1; }));
        std::lock_guard lock(h.record.mutex);
        const auto& seen = h.record.controls.back();
        // The application is told when to stop acting: the client's moment, or the server's wait.
        ASSERT_TRUE(seen.replyBy);
        EXPECT_LE(*seen.replyBy, replyClockNow() + 2.5);
        EXPECT_GT(*seen.replyBy, replyClockNow());
        h.record.responds.back()(R"({"ok":true})");
    }
    std::lock_guard lock(h.record.mutex);
    EXPECT_EQ(h.record.controls.size(), 2u);
}

TEST_F(IPCTest, AControlLeftInTheListenQueueAfterItsClientGaveUpIsDropped)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    ScopedLogCapture log;
    const std::string failure = "accept failed errno=" + std::to_string(EMFILE);
    // The sanitizers' type check opens a pipe the first time it meets a type: let it meet the
    // log's types and those the client encodes its line with while descriptors are still free.
    logLine("before running out of descriptors");
    ASSERT_TRUE(log.contains("before running out"));
    EXPECT_FALSE(encodeInbound(CVInbound::make(CVMessageType::control, "cli", "approve_all")).empty());
    {
        // The server cannot accept: the client's line waits in the listen queue until the client
        // gives up and reports that nothing answered.
        Fillers fillers;
        const SoftFileLimit limit(descriptorCount() + 8);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.fds.push_back(fd);
        ::close(fillers.fds.back());
        fillers.fds.pop_back();
        EXPECT_EQ(
            IPCClient::sendControl(CVInbound::make(CVMessageType::control, "cli", "approve_all"), std::nullopt, 0.5),
            std::nullopt);
        ASSERT_TRUE(log.contains(failure));
        fillers.release();
    }
    // Once the server accepts again, it reads the abandoned line and drops it.
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop")));
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; }, 10s));
    std::lock_guard lock(h.record.mutex);
    EXPECT_TRUE(h.record.controls.empty()) << "a command its client reported unanswered was carried out";
}

TEST_F(IPCTest, KeepsAcceptingAfterRunningOutOfDescriptors)
{
    ServerHarness h(socketPath);
    ASSERT_TRUE(h.server.start());
    ScopedLogCapture log;
    const std::string failure = "accept failed errno=" + std::to_string(EMFILE);
    // The sanitizers' type check opens a pipe the first time it meets a type: let it meet the
    // log's types while descriptors are still free.
    logLine("before running out of descriptors");
    ASSERT_TRUE(log.contains("before running out"));
    const std::string late = notifyLine("late") + "\n";
    {
        Fillers fillers;
        const SoftFileLimit limit(descriptorCount() + 8);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.fds.push_back(fd);
        ASSERT_EQ(errno, EMFILE);
        ::close(fillers.fds.back()); // room for the client's socket, none for the server's end
        fillers.fds.pop_back();
        RawClient client(socketPath);
        ASSERT_TRUE(client.connected());
        client.write(late);
        for (int i = 0; i < 500 && !log.contains(failure); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(log.contains(failure));
        fillers.release();
    }
    ASSERT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 1; })) << "the waiting connection is served";
    EXPECT_EQ(h.record.notifies[0].detail, "late");
    EXPECT_TRUE(log.contains("accepting connections again"));
    EXPECT_FALSE(IPCClient::send(CVInbound::make(CVMessageType::notify, "claude", "Stop")));
    EXPECT_TRUE(h.record.waitFor([&] { return h.record.notifies.size() == 2; }));
}

TEST(OpenFileLimitTest, RaisesTheSoftLimitToTheHardLimit)
{
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 256)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    const SoftFileLimit lowered(256);
    EXPECT_EQ(raiseOpenFileLimit(), static_cast<std::uint64_t>(saved.rlim_max));
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
}
