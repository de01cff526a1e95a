// The dashboard over a real loopback socket: what each request gets, and the limits on what a
// client may send.
#include "app/services/DashboardServer.h"

#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "platform/UrlOpener.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;

namespace
{

// Returns a connected loopback TCP descriptor that the caller must close, or -1 when the connect
// fails; the failed socket is closed here so nothing is left open.
int connectTo(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes; absent when it is still open after `limit`.
std::optional<std::string> readToEnd(int fd, std::chrono::milliseconds limit)
{
    std::string received;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        // A poll timeout or error just loops back, so the deadline check above is the only way out
        // while the peer stays silent and open.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        // recv returns 0 on an orderly close and a negative value on a reset; either ends the read
        // with whatever arrived so far.
        return received; // closed, or reset
    }
}

struct Response
{
    std::string head;
    std::string body;
    int status = 0;
};

// The head is everything before the first blank line, or the whole text when there is none.
Response parse(const std::string& text)
{
    Response response;
    const auto split = text.find("\r\n\r\n");
    response.head = text.substr(0, split);
    if (split != std::string::npos)
        response.body = text.substr(split + 4);
    // "HTTP/1.1 " is nine bytes, so "HTTP/1.1 405 Method Not Allowed" yields 405; text of twelve
    // bytes or fewer, such as the empty reply from a cut connection, leaves the status at 0.
    if (text.size() > 12)
        response.status = std::stoi(text.substr(9, 3));
    return response;
}

// Records each URL it is asked to open and reports success, so a test can inspect what openPage
// handed over.
class RecordingOpener final : public UrlOpener
{
public:
    std::vector<QUrl> opened;

protected:
    bool openAllowed(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

class DashboardServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CVPaths::ensure().ok());
        ASSERT_TRUE(startOnFreePort(m_server));
    }

    // Picks a port the system says is free; another program may take it before we bind, so try
    // a few.
    static bool startOnFreePort(DashboardServer& server)
    {
        // Each attempt gets a port from the system by listening on port 0, frees it, then starts
        // the server there; if something took the port in between, port() stays 0 and the loop
        // tries again, at most 20 times.
        for (int attempt = 0; attempt < 20 && server.port() == 0; ++attempt) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                continue;
            const auto port = probe.serverPort();
            probe.close();
            server.start(port);
        }
        return server.port() != 0;
    }

    // Sends `request` from another thread while the server's event loop runs here.
    std::optional<std::string> exchange(const std::string& request)
    {
        const auto port = m_server.port();
        // The client runs on its own thread because the server is served by this thread's events,
        // which spinUntil below keeps going.
        auto done = std::async(std::launch::async, [port, request]() -> std::optional<std::string> {
            const int fd = connectTo(port);
            if (fd < 0)
                return std::nullopt;
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            auto received = readToEnd(fd, 10s);
            ::close(fd);
            return received;
        });
        // The 15 s limit is longer than the client's own 10 s read limit, so a connection left
        // open comes back as nullopt rather than a hung future.
        EXPECT_TRUE(spinUntil([&] { return done.wait_for(0s) == std::future_status::ready; }, 15s));
        return done.get();
    }

    std::string get(const std::string& target, const std::string& headers = "")
    {
        // Extra headers must each end in CRLF; the final CRLF is the blank line that ends the
        // head.
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server.port()) + "\r\n" + headers
               + "\r\n";
    }

    TempHome m_home;
    ManualScheduler m_clock;
    DashboardServer m_server{m_clock};
};

} // namespace

TEST_F(DashboardServerTest, TheKeyIsARandomUUIDAndThePageURLCarriesIt)
{
    ManualScheduler clock;
    DashboardServer other(clock);
    // 36 is the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_EQ(m_server.token().size(), 36u);
    EXPECT_NE(m_server.token(), other.token());
    EXPECT_EQ(m_server.pageURL(), "http://127.0.0.1:" + std::to_string(m_server.port()) + "/?t=" + m_server.token());
}

TEST_F(DashboardServerTest, EachRequestGetsItsAnswer)
{
    const std::string key = m_server.token();
    const std::string port = std::to_string(m_server.port());
    // Before a provider is installed the state is an empty object.
    EXPECT_EQ(parse(exchange(get("/state.json?t=" + key)).value_or("")).body, "{}");
    // The non-ASCII text makes the Content-Length check below count UTF-8 bytes, not characters.
    const std::string state = "{\"sessions\":[{\"task\":\"Gr\u00fc\u00dfe \u2713\"}]}";
    m_server.setStateProvider([state](std::function<void(std::string)> respond) { respond(state); });

    struct Case
    {
        const char* name;
        std::string request;
        int status;
        std::string contentType;
        std::string body;
    };
    const std::string rejection = R"({"ok":false,"error":"request rejected"})";
    const Case cases[] = {
        {"page", get("/?t=" + key), 200, "text/html; charset=utf-8", DashboardServer::page()},
        {"page by localhost",
         "GET /?t=" + key + " HTTP/1.1\r\nHost: localhost:" + port + "\r\n\r\n",
         200,
         "text/html; charset=utf-8",
         DashboardServer::page()},
        {"state with non-ASCII text", get("/state.json?t=" + key), 200, "application/json", state},
        {"wrong key", get("/?t=00000000-0000-4000-8000-000000000000"), 403, "application/json", rejection},
        {"no key", get("/state.json"), 403, "application/json", rejection},
        {"other host",
         "GET /?t=" + key + " HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n",
         403,
         "application/json",
         rejection},
        {"other origin",
         get("/state.json?t=" + key, "Origin: http://evil.example\r\n"),
         403,
         "application/json",
         rejection},
        {"POST",
         "POST /?t=" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
         405,
         "application/json",
         rejection},
        {"other path", get("/secrets?t=" + key), 404, "application/json", rejection},
        {"malformed request line", "GET /\r\nHost: 127.0.0.1:" + port + "\r\n\r\n", 400, "application/json", rejection},
    };
    for (const auto& c : cases) {
        // Names the failing case in any expectation below.
        SCOPED_TRACE(c.name);
        const auto text = exchange(c.request);
        ASSERT_TRUE(text) << "connection left open";
        const auto response = parse(*text);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_NE(response.head.find("\r\nContent-Type: " + c.contentType + "\r\n"), std::string::npos)
            << response.head;
        // Content-Length must equal the body's size in bytes.
        EXPECT_NE(response.head.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos)
            << response.head;
    }
}

TEST_F(DashboardServerTest, TheResponseHeadIsExactlyTheFixedOne)
{
    const auto text = exchange("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_server.port()) + "\r\n\r\n");
    ASSERT_TRUE(text);
    // The whole head is compared, so any added, dropped or reordered header fails; the 39 is the
    // length of the rejection body, and parse drops the blank line, so the last header has no
    // CRLF.
    EXPECT_EQ(parse(*text).head,
              "HTTP/1.1 405 Method Not Allowed\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 39\r\n"
              "Cache-Control: no-store\r\n"
              "Referrer-Policy: no-referrer\r\n"
              "X-Content-Type-Options: nosniff\r\n"
              "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
              "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'\r\n"
              "Connection: close");
}

TEST_F(DashboardServerTest, AnOverlongHeadIsCutWithoutAnAnswer)
{
    // 8192 bytes with no empty line: the server stops reading and closes.
    const std::string head = "GET /?t=" + m_server.token() + " HTTP/1.1\r\nX-Fill: ";
    // Padded to exactly 8192 bytes with no blank line; the empty string means the server closed
    // without writing a byte.
    const auto text = exchange(head + std::string(8192 - head.size(), 'a'));
    ASSERT_TRUE(text) << "connection left open";
    EXPECT_EQ(*text, "");

    // One byte less and then the empty line is still a request.
    const std::string fitting = get("/?t=" + m_server.token(), "X-Fill: ");
    // fitting ends in "X-Fill: \r\n"; cutting its last two bytes leaves "X-Fill: ", the run of 'a'
    // brings it to 8188 bytes, and the four-byte "\r\n\r\n" ends the head at exactly byte 8192.
    const std::string padded =
        fitting.substr(0, fitting.size() - 2) + std::string(8192 - 4 - (fitting.size() - 2), 'a') + "\r\n\r\n";
    ASSERT_EQ(padded.size(), 8192u);
    EXPECT_EQ(parse(exchange(padded).value_or("")).status, 200);
}

TEST_F(DashboardServerTest, ASilentClientIsCutAfterFiveSeconds)
{
    const auto port = m_server.port();
    // Connects and sends nothing, then waits up to 10 s for the server to close.
    auto silent = std::async(std::launch::async, [port] {
        const int fd = connectTo(port);
        auto received = readToEnd(fd, 10s);
        ::close(fd);
        return received;
    });
    // Accepted, and still open while the clock stands.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(silent.wait_for(0s), std::future_status::timeout);
    // The connection limit runs on the injected clock, so advancing it stands in for five real
    // seconds.
    m_clock.advance(DashboardServer::kConnectionSeconds);
    ASSERT_TRUE(spinUntil([&] { return silent.wait_for(0s) == std::future_status::ready; }, 10s));
    const auto received = silent.get();
    ASSERT_TRUE(received) << "still open";
    EXPECT_EQ(*received, "");
}

TEST_F(DashboardServerTest, StartingAgainMovesAndPortZeroStops)
{
    const auto first = m_server.port();
    ManualScheduler clock;
    DashboardServer probe(clock);
    ASSERT_TRUE(startOnFreePort(probe));
    const auto second = probe.port();
    // Stopping the probe frees its port and sets its port to 0, so m_server can move there.
    probe.stop();
    EXPECT_EQ(probe.port(), 0);
    m_server.start(second);
    ASSERT_EQ(m_server.port(), second);
    // A refused connect to the first port shows the move closed the old listener.
    EXPECT_LT(connectTo(first), 0) << "the old listener still accepts";
    m_server.start(0);
    EXPECT_EQ(m_server.port(), 0);
    // Gives the server 50 ms of events before the closed port is tried.
    spinUntil([] { return false; }, 50ms);
    EXPECT_LT(connectTo(second), 0);
}

TEST_F(DashboardServerTest, OpeningThePageKeepsTheKeyOffTheCommandLine)
{
    RecordingOpener opener;
    // The shared opener is put back to null at once, since it points at this local object.
    UrlOpener::setShared(&opener);
    ASSERT_TRUE(m_server.openPage());
    UrlOpener::setShared(nullptr);
    ASSERT_EQ(opener.opened.size(), 1u);
    const QUrl opened = opener.opened.front();
    EXPECT_TRUE(opened.isLocalFile());
    // The URL handed to the opener is a local file whose path must not contain the token.
    EXPECT_EQ(opened.toString().indexOf(QString::fromStdString(m_server.token())), -1);
    const auto file = std::filesystem::path(opened.toLocalFile().toStdString());
    EXPECT_EQ(file.parent_path(), CVPaths::run());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Mode 0600 leaves the file, which holds the keyed page URL, readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(file);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find(m_server.pageURL()), std::string::npos);

    // Advancing by kRedirectSeconds is what makes the server remove the file.
    m_clock.advance(DashboardServer::kRedirectSeconds);
    EXPECT_FALSE(std::filesystem::exists(file));
}
