/*
 * Tests how EventStore escalates waiting permission requests. Once the oldest pending request has
 * waited longer than the limit, the store sets its escalated flag, plays the permission tone,
 * posts a notice and runs the user's escalation script. PushServer stands in for the push service
 * on loopback, and CORVELLE_PUSH_BASE points the store at it. The ntfyTopic setting becomes the
 * request path. A ManualScheduler lets each test move time by exact seconds and call
 * checkEscalation itself. escalateMarker proves that nothing else was sent: it pushes one known
 * request through and counts around it.
 */
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

/// One HTTP request as a loopback server received it.
struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;
    std::map<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
};

/// A minimal HTTP server on 127.0.0.1 that records each request and answers 200. It runs on the
/// GUI thread's event loop, which the tests turn with spinUntil.
class PushServer
{
public:
    // Each connection gets its own buffer, shared by copy with its readyRead lambda. Data that
    // arrives in several chunks therefore builds up until parse sees a whole request. Only then is
    // the request recorded, one reply written and the connection closed.
    PushServer()
    {
        // Port 0 lets the system pick a free port, which serverPort reads back for base and port.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // them all.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (auto request = parse(*buffer)) {
                        requests.push_back(*request);
                        // Content-Length 0 with Connection: close tells the client that the reply
                        // is complete without a body.
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    }
                });
                // deleteLater frees the socket and with it the readyRead lambda, which drops the
                // last reference to its buffer.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString base() const
    {
        // The base ends in a slash, and the store adds the encoded topic as the path, e.g.
        // "/desk".
        return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort());
    }
    quint16 port() const
    {
        return m_server.serverPort();
    }

    std::vector<ReceivedRequest> requests;

private:
    // Returns nullopt until the headers and the whole body are in. For example, with "\r\n\r\n" at
    // offset 100 and Content-Length 31, it needs at least 135 bytes.
    static std::optional<ReceivedRequest> parse(const QByteArray& data)
    {
        const int headerEnd = data.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        // Splitting on '\n' leaves a '\r' at the end of each line, which trimmed removes below.
        const QList<QByteArray> lines = data.left(headerEnd).split('\n');
        ReceivedRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            // A colon at 0 or no colon at all means no header name, so the line is skipped.
            if (colon > 0)
                request.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
        }
        // With no Content-Length, operator[] inserts an empty value, toInt gives 0 and the body is
        // empty.
        const int length = request.headers[QByteArray("content-length")].toInt();
        // The 4 skips the blank line's "\r\n\r\n" that ends the headers.
        if (data.size() - headerEnd - 4 < length)
            return std::nullopt;
        request.body = data.mid(headerEnd + 4, length);
        return request;
    }

    QTcpServer m_server;
};

using corvelle::testing::ScopedEnv;

class EscalationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
    }

    // By default no timers run, so only the test's own checkEscalation calls judge the queue.
    // TheStoresTimerChecksEveryThirtySeconds passes true so the store checks on the clock itself.
    std::unique_ptr<EventStore> makeStore(bool timers = false)
    {
        auto options = EventStore::Options::standard();
        options.startTimers = timers;
        return std::make_unique<EventStore>(clock, options);
    }

    // The request's time is clock.now() at creation, so its age counts from there. tool and cwd
    // may be nullopt to reach the store's fallback names. The reply callback only counts replies.
    PendingApproval request(const std::string& id,
                            std::optional<std::string> tool,
                            std::optional<std::string> cwd,
                            std::optional<std::string> session = std::string("s1"))
    {
        auto in = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        in.sessionId = std::move(session);
        in.tool = std::move(tool);
        in.detail = "rm -rf build";
        in.cwd = std::move(cwd);
        return PendingApproval{id, in, [this](const CVReply&) { ++replies; }, clock.now()};
    }

    // The user's escalation script records each argument it gets on a line of its own.
    fs::path installEscalationScript()
    {
        const fs::path hooks = CVPaths::home() / "hooks";
        fs::create_directories(hooks);
        const fs::path out = home.path() / "escalations.txt";
        // The store looks for on-escalation.sh under its home's hooks folder. Mode 0700 makes it
        // executable, and it appends its first argument to escalations.txt in the temp home.
        const fs::path script = hooks / "on-escalation.sh";
        EXPECT_TRUE(writeFileAtomic(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + out.string() + "'\n", 0700));
        return out;
    }

    std::size_t permissionTones() const
    {
        return std::count(sound.played.begin(), sound.played.end(), CVSound::permission);
    }

    // Empties the queue, escalates one more request for the tool "Marker" through a working push
    // base and waits until its notice (and, given the script's output, its script run) is in.
    // Whatever an earlier step set off was sent before it, so counts taken then include it. The
    // permission tones the marker played are left in markerTones.
    void escalateMarker(EventStore& store, const PushServer& server, const fs::path* hookOut = nullptr)
    {
        const auto markers = [&] {
            return std::count_if(server.requests.begin(), server.requests.end(), [](const ReceivedRequest& r) {
                return r.body == "marker: Marker awaiting approval";
            });
        };
        const auto markersBefore = markers();
        // The pending list is copied before resolving, because each resolve changes the store's
        // queue.
        const std::vector<PendingApproval> waiting = store.pending();
        for (const auto& approval : waiting)
            store.resolve(testRoad(), approval, CVDecision::allow);
        // A check on the empty queue lowers the flag, so the marker can escalate afresh.
        store.checkEscalation();
        ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
        CVSettings::d().set(CVSettings::ntfyTopic.key, QStringLiteral("desk"));
        // Removing the key restores the default limit. The first test shows that limit is 120 s,
        // well under the 3600 s advanced below.
        CVSettings::d().remove(CVSettings::escalationSeconds.key);
        const std::size_t tonesBefore = permissionTones();
        store.enqueue(request("marker", "Marker", "/work/marker"));
        clock.advance(3600);
        store.checkEscalation();
        markerTones = permissionTones() - tonesBefore;
        ASSERT_TRUE(store.escalated());
        ASSERT_TRUE(spinUntil([&] { return markers() == markersBefore + 1; }));
        if (hookOut) {
            ASSERT_TRUE(spinUntil([&] { return readFile(*hookOut).value_or("").find("Marker") != std::string::npos; }));
        }
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    int replies = 0;
    std::size_t markerTones = 0;
};

} // namespace

TEST_F(EscalationTest, EscalatesOnceWhenTheOldestRequestWaitsLongerThanTheLimit)
{
    PushServer server;
    ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
    CVSettings::d().set(CVSettings::ntfyTopic.key, QStringLiteral("desk"));
    const fs::path hookOut = installEscalationScript();
    auto store = makeStore();

    // The tone is held back at arrival during a privacy hold, but an escalation plays it anyway.
    store->setPrivacyHold(true);
    store->enqueue(request("R1", "Bash", "/work/project"));
    clock.advance(5);
    store->enqueue(request("R2", "Edit", "/work/other", std::string("s2")));
    ASSERT_EQ(store->pending().size(), 2u);
    EXPECT_EQ(permissionTones(), 0u);

    clock.advance(115); // R1 is exactly 120 s old: not yet longer than the limit
    store->checkEscalation();
    EXPECT_FALSE(store->escalated());
    EXPECT_EQ(permissionTones(), 0u);

    // R1 is now 120.5 s old, just over the limit, so this check escalates.
    clock.advance(0.5);
    store->checkEscalation();
    EXPECT_TRUE(store->escalated());
    EXPECT_EQ(permissionTones(), 1u);
    // The notice and the script run finish asynchronously, so the test waits for both.
    ASSERT_TRUE(spinUntil([&] { return !server.requests.empty() && fs::exists(hookOut); }));

    const ReceivedRequest& post = server.requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/desk");
    EXPECT_EQ(post.headers.at("title"), "Corvelle");
    EXPECT_EQ(post.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(post.body, "project: Bash awaiting approval") << "the notice names the oldest request";
    ASSERT_TRUE(spinUntil([&] { return readFile(hookOut).value_or("").find('\n') != std::string::npos; }));
    const auto payload = parseJson(readFile(hookOut).value_or(""));
    ASSERT_TRUE(payload);
    // The script's argument is JSON that names the oldest request's tool and session, not R2's.
    EXPECT_EQ(*payload, (Json{{"tool", "Bash"}, {"session", "s1"}}));

    // Both requests keep waiting: one escalation covers the whole queue.
    clock.advance(300);
    // Checks while still escalated send nothing more; the marker's counts below prove it.
    store->checkEscalation();
    store->checkEscalation();
    escalateMarker(*store, server, &hookOut);
    // Two requests: the first notice and the marker's, with nothing in between.
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(permissionTones(), 1u + markerTones);
    const std::string runs = readFile(hookOut).value_or("");
    // The first line the script wrote must be the same JSON, serialised again.
    EXPECT_EQ(runs.substr(0, runs.find('\n') + 1), dumpJson(*payload) + "\n");
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2) << "the script ran once before the marker";
}

TEST_F(EscalationTest, AnEmptiedQueueAllowsTheNextEscalation)
{
    PushServer server;
    ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
    CVSettings::d().set(CVSettings::ntfyTopic.key, QStringLiteral("desk"));
    auto store = makeStore();

    store->enqueue(request("R1", "Bash", "/work/project"));
    clock.advance(121);
    store->checkEscalation();
    ASSERT_TRUE(store->escalated());
    // The first check after the queue empties clears the flag.
    store->resolve(testRoad(), store->pending()[0], CVDecision::deny);
    store->checkEscalation();
    EXPECT_FALSE(store->escalated());

    store->enqueue(request("R2", std::nullopt, std::nullopt));
    // R2 arrived at 121 s, so at 60 s old it is under the limit, and at 121 s old it is over.
    clock.advance(60);
    store->checkEscalation();
    EXPECT_FALSE(store->escalated()) << "the new request is judged by its own age";
    clock.advance(61);
    store->checkEscalation();
    EXPECT_TRUE(store->escalated());
    ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 2; }));
    // With no tool and no cwd, the notice falls back to "agent" and "permission". Compare
    // "project: Bash" from cwd "/work/project".
    EXPECT_EQ(server.requests[1].body, "agent: permission awaiting approval");
}

TEST_F(EscalationTest, TurningEscalationOffClearsTheFlagWithoutSending)
{
    PushServer server;
    ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
    CVSettings::d().set(CVSettings::ntfyTopic.key, QStringLiteral("desk"));
    // With a limit of 10 s, a request 11 s old escalates.
    CVSettings::d().set(CVSettings::escalationSeconds.key, 10);
    auto store = makeStore();
    store->enqueue(request("R1", "Bash", "/work/project"));
    clock.advance(11);
    store->checkEscalation();
    ASSERT_TRUE(store->escalated());
    ASSERT_TRUE(spinUntil([&] { return server.requests.size() == 1; }));
    const auto tones = permissionTones();

    // A limit of 0 turns escalation off: the next check clears the flag, and the marker shows that
    // no new notice was sent.
    CVSettings::d().set(CVSettings::escalationSeconds.key, 0);
    clock.advance(100);
    store->checkEscalation();
    EXPECT_FALSE(store->escalated());
    store->checkEscalation();
    escalateMarker(*store, server);
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(permissionTones(), tones + markerTones);
}

TEST_F(EscalationTest, TheStoresTimerChecksEveryThirtySeconds)
{
    auto store = makeStore(true);
    clock.advance(10);
    store->enqueue(request("R1", "Bash", "/work/project"));
    clock.advance(120); // ticks at 30 … 120: the request is at most 110 s old
    EXPECT_FALSE(store->escalated());
    clock.advance(20); // tick at 150: 140 s old
    EXPECT_TRUE(store->escalated());
}

TEST_F(EscalationTest, TopicIsOneEncodedPathSegment)
{
    struct Case
    {
        const char* name;
        QString topic;
        QByteArray expectedPath;
    };
    // The topic is percent-encoded as one segment, with non-ASCII encoded as UTF-8 bytes: é
    // becomes %C3%A9.
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("alerts"), "/alerts"},
        {"slash and blank", QStringLiteral("a/b c"), "/a%2Fb%20c"},
        {"query and fragment characters", QStringLiteral("x?y#z"), "/x%3Fy%23z"},
        {"non-ASCII", QStringLiteral("caf\u00e9"), "/caf%C3%A9"},
    };
    PushServer server;
    ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
    auto store = makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = server.requests.size();
        CVSettings::d().set(CVSettings::ntfyTopic.key, c.topic);
        store->enqueue(request(c.name, "Bash", "/work/project"));
        // The previous round's request was resolved, so only this new request's 121 s age counts.
        clock.advance(121);
        store->checkEscalation();
        ASSERT_TRUE(spinUntil([&] { return server.requests.size() == before + 1; }));
        EXPECT_EQ(server.requests.back().path, c.expectedPath);
        store->resolve(testRoad(), store->pending()[0], CVDecision::allow);
        // Resolving the only request has already lowered the flag without a check, so the next
        // case can escalate again.
        ASSERT_FALSE(store->escalated());
    }
}

TEST_F(EscalationTest, PushBaseMustBeHttpsOrLoopback)
{
    struct Case
    {
        const char* name;
        QString base; // %1 is the loopback server's port
        bool sent;
    };
    // A base without a trailing slash still reaches "/desk". A non-http scheme or a malformed URL
    // sends nothing and logs the variable's name.
    const std::vector<Case> cases = {
        {"loopback without trailing slash", QStringLiteral("http://127.0.0.1:%1"), true},
        {"localhost", QStringLiteral("http://localhost:%1/"), true},
        {"another scheme", QStringLiteral("ftp://127.0.0.1:%1/"), false},
        {"not an address", QStringLiteral("http://127.0.0.1:%1/ bad"), false},
    };
    PushServer server;
    CVSettings::d().set(CVSettings::ntfyTopic.key, QStringLiteral("desk"));
    auto store = makeStore();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable lasts one case and is restored when the iteration ends.
        ScopedEnv base("CORVELLE_PUSH_BASE", c.base.arg(server.port()).toStdString());
        ScopedLogCapture log;
        const auto before = server.requests.size();
        store->enqueue(request(c.name, "Bash", "/work/project"));
        clock.advance(121);
        store->checkEscalation();
        EXPECT_TRUE(store->escalated()) << "the flag, tone and script do not depend on the notice";
        if (c.sent) {
            ASSERT_TRUE(spinUntil([&] { return server.requests.size() == before + 1; }));
            EXPECT_EQ(server.requests.back().path, "/desk");
        } else {
            escalateMarker(*store, server);
            // The one extra request is the marker's, so the rejected base sent nothing.
            EXPECT_EQ(server.requests.size(), before + 1);
            EXPECT_TRUE(log.contains("CORVELLE_PUSH_BASE"));
        }
        // Each case leaves the queue empty for the next.
        store->resolve(testRoad(), store->pending()[0], CVDecision::allow);
    }
}

TEST_F(EscalationTest, NoTopicSendsNothingButStillEscalates)
{
    PushServer server;
    ScopedEnv base("CORVELLE_PUSH_BASE", server.base().toStdString());
    const fs::path hookOut = installEscalationScript();
    auto store = makeStore();
    // Both a missing topic and ".." send no notice, yet each round still escalates and runs the
    // script.
    for (const QString& topic : {QString(), QStringLiteral("..")}) {
        if (topic.isNull())
            CVSettings::d().remove(CVSettings::ntfyTopic.key);
        else
            CVSettings::d().set(CVSettings::ntfyTopic.key, topic);
        store->enqueue(request("R-" + topic.toStdString(), "Bash", "/work/project"));
        clock.advance(121);
        store->checkEscalation();
        EXPECT_TRUE(store->escalated());
        store->resolve(testRoad(), store->pending()[0], CVDecision::allow);
    }
    // Two lines mean the script ran once per round, even though no notice was sent.
    ASSERT_TRUE(spinUntil([&] {
        const auto text = readFile(hookOut).value_or("");
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));
    escalateMarker(*store, server);
    EXPECT_EQ(server.requests.size(), 1u) << "only the marker";
}
