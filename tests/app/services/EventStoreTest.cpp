/*
 * Tests EventStore's handling of hook messages. It covers how updateSession merges fields, cuts
 * console text, sweeps stale sessions, plays chimes and archives ended sessions. It also covers
 * how approval requests queue, resolve, cancel and escalate, called directly and over Unix sockets
 * through StoreBridge and IPCServer. The fixture gives each test a temporary home, a recording
 * sound sink and a ManualScheduler as the clock, so time moves only through clock.advance.
 * makeStore returns only once the folder policies are read. Other tests check sessions.json:
 * debounced writes, file mode, what is restored at launch, unreadable content kept aside, and the
 * quit write landing last.
 */
#include "app/services/EventStore.h"

#include "app/prefs/CVSettings.h"
#include "app/services/StoreBridge.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"
#include "core/protocol/UnixSocket.h"
#include "core/records/SessionArchive.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

class EventStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data folder must exist before a store saves sessions.json there, or a test writes
        // its own file into it.
        fs::create_directories(CVPaths::data());
    }

    // The store reads the folder policies on a file thread, and until that read is back no
    // policy allows anything (a bypass is then a plain allow): a test starts once it is read.
    std::unique_ptr<EventStore> makeStore(bool timers = false)
    {
        auto options = EventStore::Options::standard();
        options.startTimers = timers;
        auto store = std::make_unique<EventStore>(clock, options);
        EXPECT_TRUE(spinUntil([&] { return store->folderPolicies().known(); })) << "the policies were never read";
        return store;
    }

    // Builds a notify message from claude for one session and event name. Every other field stays
    // unset, so each test sets only what it checks.
    static CVInbound event(const std::string& session, const std::string& name)
    {
        auto m = CVInbound::make(CVMessageType::notify, "claude", name);
        m.sessionId = session;
        return m;
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
};

} // namespace

TEST_F(EventStoreTest, MergesFieldsByTheirRules)
{
    auto store = makeStore();
    auto first = event("s1", "PreToolUse");
    first.cwd = "/work/project/";
    first.tool = "Bash";
    first.detail = "ls";
    first.tokensIn = 5;
    first.gitBranch = "main";
    store->updateSession(first);

    auto stop = event("s1", "Stop");
    stop.diffStat = std::vector<std::int64_t>{1, 2, 3};
    stop.tokensIn = 7;
    store->updateSession(stop);
    const SessionActivity& s = store->sessions().at("s1");
    // folder is the last path component with the trailing slash ignored: "/work/project/" gives
    // "project".
    EXPECT_EQ(s.folder, "project");
    EXPECT_FALSE(s.tool) << "an event without a tool clears it";
    EXPECT_EQ(s.detail, "ls") << "an event without a detail keeps it";
    // tokensIn adds up across events: 5 from the first, then 7, gives 12.
    EXPECT_EQ(s.tokensIn, 12);
    EXPECT_EQ(s.gitBranch, "main");
    EXPECT_EQ(s.diffStat, (std::vector<std::int64_t>{1, 2, 3}));

    store->updateSession(event("s1", "Notification"));
    EXPECT_TRUE(store->sessions().at("s1").diffStat) << "only a Stop replaces the diff statistics";
    store->updateSession(event("s1", "Stop"));
    EXPECT_FALSE(store->sessions().at("s1").diffStat) << "a Stop without them clears them";

    EXPECT_FALSE(store->sessions().count("none"));
    auto anonymous = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    const auto entries = store->timeline().entries().size();
    // A message without a session id creates no session and adds no timeline entry.
    store->updateSession(anonymous);
    EXPECT_EQ(store->timeline().entries().size(), entries) << "no session id: nothing at all";
}

TEST_F(EventStoreTest, ConsoleLinesAreCutAndCapped)
{
    auto store = makeStore();
    std::string result;
    for (int i = 1; i <= 25; ++i)
        result += "line " + std::to_string(i) + (i < 25 ? "\n" : "");
    auto post = event("s", "PostToolUse");
    post.detail = result;
    store->updateSession(post);
    auto console = store->sessions().at("s").console;
    ASSERT_EQ(console.size(), 20u);
    EXPECT_EQ(console.front(), "line 6");

    // A family emoji is one character made of several code points.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string longLine;
    for (int i = 0; i < 301; ++i)
        longLine += family;
    std::string exact;
    for (int i = 0; i < 300; ++i)
        exact += family;
    auto pre = event("s", "PreToolUse");
    pre.detail = longLine;
    store->updateSession(pre);
    // 301 families are over the limit: the line becomes the "$ " prefix, the first 298 graphemes
    // and an ellipsis.
    EXPECT_EQ(store->sessions().at("s").console.back(), "$ " + graphemePrefix(longLine, 298) + "\u2026");
    auto interrupted = event("s", "Interrupted");
    // 298 families, two fewer than exact. With the two-grapheme "· " prefix the line is exactly
    // 300 graphemes and is kept whole.
    interrupted.detail = exact.substr(0, exact.size() - family.size() * 2);
    store->updateSession(interrupted);
    EXPECT_EQ(store->sessions().at("s").console.back(), "\u00b7 " + interrupted.detail.value());

    auto many = event("t", "PostToolUse");
    many.detail = std::string();
    for (int i = 0; i < 195; ++i)
        *many.detail += "x\n";
    store->updateSession(many);
    many.detail = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj";
    store->updateSession(many);
    console = store->sessions().at("t").console;
    // Whatever the first result left in the console, it must stay within the 200-line cap and end
    // with the newest line.
    EXPECT_LE(console.size(), 200u);
    EXPECT_EQ(console.back(), "j");
}

TEST_F(EventStoreTest, TheHourLongSweepKeepsExactlyTheSessionsHeardFromWithinTheHour)
{
    // The sweep skips its walk until the oldest quiet session can be stale: after every message
    // of a random stream the sessions are those a full walk would keep.
    for (const unsigned seed : {7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        fs::remove(CVPaths::data() / "sessions.json"); // the last seed's sessions are not read back
        auto store = makeStore();
        std::map<std::string, double> heard;
        for (int step = 0; step < 120; ++step) {
            // Mostly small steps, now and then one past an hour.
            clock.advance(random() % 10 == 0 ? 1800.0 + random() % 2400 : random() % 400);
            // Only twelve ids, so sessions are swept and then heard from again later in the
            // stream.
            const std::string id = "s" + std::to_string(random() % 12);
            store->updateSession(event(id, random() % 2 ? "PreToolUse" : "PostToolUse"));
            heard[id] = clock.now();
            std::set<std::string> expected;
            // A session is expected only if its last message is less than 3600 s old, strictly:
            // one heard exactly an hour ago is gone.
            for (const auto& [known, at] : heard)
                if (at > clock.now() - 3600)
                    expected.insert(known);
            std::set<std::string> kept;
            for (const auto& [known, session] : store->sessions())
                kept.insert(known);
            ASSERT_EQ(kept, expected) << "step " << step;
        }
    }
}

TEST_F(EventStoreTest, ChimesAndTurnCompletion)
{
    auto store = makeStore();
    store->updateSession(event("s", "Notification"));
    store->updateSession(event("s", "Notification"));
    // A second Notification in a row plays no second chime. A PreToolUse in between lets the next
    // Notification chime again.
    EXPECT_EQ(sound.played.size(), 1u);
    store->updateSession(event("s", "PreToolUse"));
    store->updateSession(event("s", "Notification"));
    EXPECT_EQ(sound.played, (std::vector<CVSound>{CVSound::waiting, CVSound::waiting}));

    store->updateSession(event("new", "Stop"));
    // justFinished names a session for 4 s after its first Stop.
    EXPECT_EQ(store->justFinished(), "new");
    clock.advance(3);
    store->updateSession(event("new", "Stop"));
    clock.advance(1.1);
    // Now 4.1 s after the first Stop. Had the repeated Stop at 3 s restarted the window, it would
    // still run until 7 s.
    EXPECT_FALSE(store->justFinished()) << "a repeated Stop does not restart the 4 s";

    store->updateSession(event("a", "Stop"));
    clock.advance(2);
    store->updateSession(event("b", "Stop"));
    clock.advance(2.5);
    // a stopped at 0 and b at 2. At 4.5 s a's window is over and b's is not; at 6.5 s b's is over
    // too.
    EXPECT_EQ(store->justFinished(), "b") << "a's reset leaves b alone";
    clock.advance(2);
    EXPECT_FALSE(store->justFinished());
}

TEST_F(EventStoreTest, SessionLifecycleArchivesAndCounts)
{
    auto store = makeStore();
    store->updateSession(event("sub", "SubagentStart"));
    EXPECT_FALSE(store->sessions().count("sub")) << "subagent events never create a session";

    auto start = event("s", "SessionStart");
    start.title = "refactor";
    start.cwd = "/w/app";
    store->updateSession(start);
    // A SubagentStop with no subagent running leaves the count at zero rather than below it.
    store->updateSession(event("s", "SubagentStop"));
    EXPECT_EQ(store->sessions().at("s").subagents, 0);
    store->updateSession(event("s", "SubagentStart"));
    store->updateSession(event("s", "SubagentStart"));
    store->updateSession(event("s", "SubagentStop"));
    EXPECT_EQ(store->sessions().at("s").subagents, 1);
    store->updateSession(event("s", "PreToolUse"));
    store->waitForWrites();
    // The stats are written in the background, so waitForWrites comes before the count is read.
    EXPECT_EQ(StatsLog::today(clock.now()).at("sessions"), 1);

    store->updateSession(event("s", "SessionEnd"));
    EXPECT_FALSE(store->sessions().count("s"));
    store->waitForWrites();
    auto archived = SessionArchive::load(10);
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived[0].task, "refactor");
    EXPECT_EQ(archived[0].folder, "app");
    // Ending an unknown session archives nothing.
    store->updateSession(event("ghost", "SessionEnd"));
    store->waitForWrites();
    EXPECT_EQ(SessionArchive::load(10).size(), 1u);

    // The hour-long sweep runs with the next intake of any session.
    store->updateSession(event("old", "PreToolUse"));
    // 3601 s passes the hour, so the next intake of any session sweeps old and archives it like an
    // ended one. The sessions stat then counts s, old and fresh: 3.
    clock.advance(3601);
    store->updateSession(event("fresh", "PreToolUse"));
    EXPECT_FALSE(store->sessions().count("old"));
    store->waitForWrites();
    EXPECT_EQ(SessionArchive::load(10).size(), 2u);
    EXPECT_EQ(StatsLog::today(clock.now()).at("sessions"), 3);
}

TEST_F(EventStoreTest, ActiveSessionsOrder)
{
    auto store = makeStore();
    store->updateSession(event("done-old", "Stop"));
    clock.advance(10);
    store->updateSession(event("done-new", "Stop"));
    store->updateSession(event("busy", "PreToolUse"));
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "done-old";
    request.tool = "Edit";
    int replies = 0;
    store->enqueue(PendingApproval{"R1", request, [&](const CVReply&) { ++replies; }, clock.now()});
    std::vector<std::string> order;
    for (const auto& s : store->activeSessions())
        order.push_back(s.sessionId);
    // done-old leads because it has a waiting request, though it stopped first. The working
    // session comes before the one that only completed.
    EXPECT_EQ(order, (std::vector<std::string>{"done-old", "busy", "done-new"}));
    EXPECT_TRUE(store->isBusy());
}

TEST_F(EventStoreTest, InvalidationAnswersAskOnceThroughTheSocket)
{
    const std::string socketPath = (home.path() / "s.sock").string();
    auto store = makeStore();
    StoreBridge bridge(store.get(), clock);
    IPCServer server(socketPath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr);
    ASSERT_TRUE(server.start());

    struct Client
    {
        std::string session;
        std::string tool;
        std::optional<CVReply> reply;
        // Joined however the test ends: a failed assertion must not leave a running thread.
        std::jthread thread;
    };
    std::vector<std::unique_ptr<Client>> clients;
    // Two requests for s1 with different tools and one for s2, each blocking on its own thread
    // until it is answered.
    for (auto [session, tool] : {std::pair{"s1", "Bash"}, {"s1", "Edit"}, {"s2", "Bash"}}) {
        auto c = std::make_unique<Client>();
        c->session = session;
        c->tool = tool;
        auto* raw = c.get();
        c->thread = std::jthread([raw, socketPath] {
            auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            m.sessionId = raw->session;
            m.tool = raw->tool;
            raw->reply = IPCClient::send(m, socketPath, kAnswerHangSeconds);
        });
        clients.push_back(std::move(c));
    }
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 3; }));

    // A PostToolUse for s1's Bash shows the agent went on without the answer. Only the matching s1
    // Bash request is answered ask, so the count drops from 3 to 2.
    auto post = event("s1", "PostToolUse");
    post.tool = "Bash";
    IPCClient::send(post, socketPath);
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 2; }));
    clients[0]->thread.join();
    ASSERT_TRUE(clients[0]->reply);
    EXPECT_EQ(clients[0]->reply->decision, CVDecision::ask);

    // A new prompt in s1 answers its remaining request ask, whatever that request's tool.
    IPCClient::send(event("s1", "UserPromptSubmit"), socketPath);
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 1; }));
    clients[1]->thread.join();
    ASSERT_TRUE(clients[1]->reply);
    EXPECT_EQ(clients[1]->reply->decision, CVDecision::ask);
    EXPECT_EQ(store->pending()[0].inbound.sessionId, "s2") << "other sessions are never touched";

    const auto& entries = store->timeline().entries("s1");
    // Each request answered this way leaves one "Agent moved on" entry: two for s1.
    const auto movedOn = std::count_if(
        entries.begin(), entries.end(), [](const ActivityTimelineEntry& e) { return e.title() == "Agent moved on"; });
    EXPECT_EQ(movedOn, 2);

    // The s2 request is still waiting and takes the user's deny in the usual way.
    store->resolve(testRoad(), store->pending()[0], CVDecision::deny);
    clients[2]->thread.join();
    ASSERT_TRUE(clients[2]->reply);
    EXPECT_EQ(clients[2]->reply->decision, CVDecision::deny);
}

TEST_F(EventStoreTest, ARemoteHostNeverReachesALocalSessionWithTheSameId)
{
    CVSettings::d().set(CVSettings::undoSeconds.key, qint64(0));
    const std::string localPath = (home.path() / "local.sock").string();
    const std::string remotePath = (home.path() / "remote-0.sock").string();
    auto store = makeStore();
    StoreBridge bridge(store.get(), clock);
    IPCServer local(localPath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr);
    IPCServer::Options tunnel;
    // Messages through this server carry the host build@far, which keeps their sessions apart from
    // local ones with the same id.
    tunnel.remoteHost = "build@far";
    IPCServer remote(
        remotePath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr, tunnel);
    ASSERT_TRUE(local.start());
    ASSERT_TRUE(remote.start());

    const auto notify = [&](const std::string& path, const std::string& name, const std::string& cwd) {
        auto m = event("s1", name);
        m.cwd = cwd;
        m.terminal = "xterm";
        m.tty = "pts/3";
        const auto before = store->timeline().entries().size();
        IPCClient::send(m, path);
        // Waits until the message has added a timeline entry, so the next step sees it applied.
        ASSERT_TRUE(spinUntil([&] { return store->timeline().entries().size() > before; }));
    };
    struct Waiting
    {
        std::optional<CVReply> reply;
        std::atomic<bool> answered{false};
        // Joined however the test ends: a failed assertion must not leave a running thread.
        std::jthread thread;
    };
    const auto request = [&](const std::string& path, Waiting& waiting) {
        const auto before = store->timeline().entries().size();
        waiting.thread = std::jthread([&waiting, path] {
            auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            m.sessionId = "s1";
            m.tool = "Bash";
            m.detail = "make";
            m.cwd = "/work/app";
            waiting.reply = IPCClient::send(m, path, kAnswerHangSeconds);
            waiting.answered = true;
        });
        // Returns once the request has reached the store, while the thread keeps waiting for its
        // answer.
        ASSERT_TRUE(spinUntil([&] { return store->timeline().entries().size() > before; }));
    };

    notify(localPath, "UserPromptSubmit", "/work/app");
    notify(remotePath, "PreToolUse", "/srv/far");
    ASSERT_EQ(store->sessions().size(), 2u) << "one record per host and id";
    const SessionActivity& mine = store->sessions().at("s1");
    EXPECT_EQ(mine.cwd, "/work/app");
    EXPECT_FALSE(mine.host);
    EXPECT_EQ(mine.terminal, "xterm") << "the local session can still be jumped to";
    // The remote record is found by its host, because in the map it is not under the plain id.
    const auto theirs = std::find_if(store->sessions().begin(), store->sessions().end(), [](const auto& entry) {
        return entry.second.host == std::optional<std::string>("build@far");
    });
    ASSERT_NE(theirs, store->sessions().end());
    EXPECT_EQ(theirs->second.cwd, "/srv/far");
    EXPECT_FALSE(theirs->second.terminal) << "a tunnel's terminal fields are dropped";

    // A local request waits; the remote session's stop does not answer it.
    Waiting localFirst;
    request(localPath, localFirst);
    notify(remotePath, "Stop", "/srv/far");
    ASSERT_EQ(store->pending().size(), 1u);

    // The user bypasses the local session: its next request is allowed at once, the remote
    // session's request with the same id waits for the user.
    store->resolve(testRoad(), store->pending().front(), CVDecision::bypass);
    localFirst.thread.join();
    ASSERT_TRUE(localFirst.reply);
    EXPECT_EQ(localFirst.reply->decision, CVDecision::bypass);
    Waiting fromFar;
    request(remotePath, fromFar);
    ASSERT_EQ(store->pending().size(), 1u) << "a local bypass never approves a remote request";
    EXPECT_EQ(store->pending().front().inbound.host, "build@far");
    Waiting localAgain;
    request(localPath, localAgain);
    // The answer may still be on its way from the GUI thread: keep it running until it is in.
    const bool answered = spinUntil([&] { return localAgain.answered.load(); });
    localAgain.thread.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(localAgain.reply);
    EXPECT_EQ(localAgain.reply->decision, CVDecision::allow);

    // The local session's end leaves the remote one.
    notify(localPath, "SessionEnd", "/work/app");
    // count("s1") finds only the local record. The remote one is keyed otherwise, so one session
    // remains.
    EXPECT_EQ(store->sessions().count("s1"), 0u);
    EXPECT_EQ(store->sessions().size(), 1u);
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    fromFar.thread.join();
    ASSERT_TRUE(fromFar.reply);
    EXPECT_EQ(fromFar.reply->decision, CVDecision::deny);
}

TEST_F(EventStoreTest, ASessionsFileKeyedByIdAloneLoadsAsLocalSessions)
{
    const fs::path file = CVPaths::data() / "sessions.json";
    {
        auto store = makeStore();
        auto local = event("s1", "Stop");
        local.cwd = "/work/app";
        store->updateSession(local);
        store->flushForShutdown();
    }
    // Written before sessions were keyed by host: a remote message had stamped its host on the
    // local record.
    auto json = parseJson(*readFile(file));
    ASSERT_TRUE(json && json->contains("s1"));
    (*json)["s1"]["host"] = "build@far";
    std::ofstream(file) << json->dump();
    auto store = makeStore();
    ASSERT_EQ(store->sessions().count("s1"), 1u);
    // The stored host is dropped at load, so the record keyed by id alone is local. A later remote
    // message for the same id makes a second record beside it.
    EXPECT_FALSE(store->sessions().at("s1").host);
    auto remote = event("s1", "PreToolUse");
    remote.host = "build@far";
    store->updateSession(remote);
    EXPECT_EQ(store->sessions().size(), 2u);
    EXPECT_FALSE(store->sessions().at("s1").host);
}

TEST_F(EventStoreTest, ASessionsFileWrittenBeforeIntakeCutItsTextsLoadsCutAsIntakeCutsThem)
{
    const std::string mb(1000 * 1000, 'x');
    auto message = event("s", "UserPromptSubmit");
    message.cwd = "/work/" + mb;
    message.title = mb;
    // A text that is long only in its number of line breaks.
    message.userMessage = std::string(30000, '\n');
    message.tool = mb;
    message.detail = mb;
    // What intake keeps of these texts, taken by a store of its own.
    SessionActivity kept;
    {
        auto store = makeStore();
        store->updateSession(message);
        kept = store->sessions().at("s");
        // Removing the file keeps the next store from loading this session, so what it loads comes
        // only from the file written below.
        fs::remove(CVPaths::data() / "sessions.json");
    }
    ASSERT_LT(kept.detail->size(), mb.size());

    // The same session as an older version stored it, whole.
    SessionActivity stored = kept;
    stored.cwd = message.cwd;
    stored.folder = mb;
    stored.customTitle = mb;
    stored.task = message.title;
    stored.userMessage = message.userMessage;
    stored.tool = message.tool;
    stored.detail = message.detail;
    // 500 console lines with an oversized last one. Loading must keep the newest 200 and cut that
    // line as intake does.
    stored.console.assign(500, "$ make");
    stored.console.back() = "$ " + mb;
    std::ofstream(CVPaths::data() / "sessions.json")
        << dumpJson(toJson(std::map<std::string, SessionActivity>{{"s", stored}}));

    auto store = makeStore();
    ASSERT_EQ(store->sessions().count("s"), 1u);
    const SessionActivity& loaded = store->sessions().at("s");
    EXPECT_EQ(loaded.cwd, kept.cwd);
    EXPECT_EQ(loaded.folder, kept.folder);
    EXPECT_EQ(loaded.customTitle, kept.task) << "a title is cut as the task is";
    EXPECT_EQ(loaded.task, kept.task);
    EXPECT_EQ(loaded.userMessage, kept.userMessage);
    EXPECT_EQ(loaded.tool, kept.tool);
    EXPECT_EQ(loaded.detail, kept.detail);
    EXPECT_EQ(loaded.console.size(), 200u) << "the console keeps its newest lines, as intake does";
    EXPECT_EQ(loaded.console.front(), "$ make");
    EXPECT_EQ(loaded.console.back(), "$ " + graphemePrefix(mb, 298) + "\u2026");

    // Saved again, a cut session reads back as it is.
    store->flushForShutdown();
    const SessionActivity cut = loaded;
    store.reset();
    // Loading the already cut record again changes nothing.
    EXPECT_EQ(makeStore()->sessions().at("s"), cut);
}

TEST_F(EventStoreTest, ASessionReadBackAtLaunchIsNotWorkingUntilItIsHeardFromAgain)
{
    {
        auto store = makeStore();
        auto running = event("s1", "PreToolUse");
        running.tool = "Bash";
        store->updateSession(running);
        store->updateSession(event("s2", "Stop"));
        EXPECT_EQ(store->phase(store->sessions().at("s1"), clock.now()), SessionPhase::working);
        store->flushForShutdown();
    }
    // The command finished while nothing was listening; the next launch comes seconds later.
    clock.advance(5);
    auto store = makeStore();
    ASSERT_EQ(store->sessions().size(), 2u);
    // s1 was working at shutdown and reads back inactive. s2 had completed and stays completed.
    EXPECT_EQ(store->phase(store->sessions().at("s1"), clock.now()), SessionPhase::inactive);
    EXPECT_EQ(store->phase(store->sessions().at("s2"), clock.now()), SessionPhase::completed);
    auto again = event("s1", "PreToolUse");
    again.tool = "Bash";
    store->updateSession(again);
    EXPECT_EQ(store->phase(store->sessions().at("s1"), clock.now()), SessionPhase::working);
}

TEST_F(EventStoreTest, HungUpRequestsLeaveTheQueueAndEndTheEscalation)
{
    // Escalation is due after 60 s of waiting. Advancing 61 s and calling checkEscalation crosses
    // that limit.
    CVSettings::d().set(CVSettings::escalationSeconds.key, 60);
    const std::string socketPath = (home.path() / "hangup.sock").string();
    auto store = makeStore();
    StoreBridge bridge(store.get(), clock);
    IPCServer server(socketPath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr);
    ASSERT_TRUE(server.start());

    // Two hooks wait on their own connections, as an agent's hook does.
    auto connectWaiting = [&](const std::string& session) {
        // A raw connection left open stands for a hook still waiting; closing it is the hang-up
        // under test.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = makeUnixAddr(socketPath);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length), 0);
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = session;
        m.tool = "Bash";
        EXPECT_TRUE(sendAll(fd, encodeInbound(m) + "\n"));
        return fd;
    };
    const int first = connectWaiting("s1");
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 1; }));
    const int second = connectWaiting("s2");
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 2; }));
    clock.advance(61);
    store->checkEscalation();
    ASSERT_TRUE(store->escalated());

    auto closed = [&](const std::string& session) {
        const auto& entries = store->timeline().entries(session);
        return std::count_if(entries.begin(), entries.end(), [](const ActivityTimelineEntry& e) {
            return e.title() == "Request closed" && e.outcome() == "cancelled";
        });
    };
    ::close(first);
    // Closing the first connection drops its request and logs one cancelled "Request closed" entry
    // for s1. Escalation stays on because s2 still waits.
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 1; }));
    EXPECT_EQ(store->pending()[0].inbound.sessionId, "s2");
    EXPECT_EQ(closed("s1"), 1);
    EXPECT_TRUE(store->escalated()) << "a request still waits";

    ::close(second);
    ASSERT_TRUE(spinUntil([&] { return store->pending().empty(); }));
    EXPECT_EQ(closed("s2"), 1);
    EXPECT_FALSE(store->escalated()) << "the queue is empty";
}

TEST_F(EventStoreTest, ARequestTheAgentClosedStopsTheSessionClaimingToRunTheTool)
{
    auto store = makeStore();
    const auto status = [&](const std::string& id) {
        const SessionActivity& session = store->sessions().at(id);
        const SessionPhase phase = store->phase(session, clock.now());
        return std::pair(phase, phase.statusText(session.event, session.tool));
    };
    const auto about = [&](const std::string& id, const std::string& name, const std::string& tool) {
        CVInbound m = event(id, name);
        m.tool = tool;
        return m;
    };
    const auto ask = [&](const std::string& requestId, const std::string& session, const std::string& tool) {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = session;
        m.tool = tool;
        store->enqueue(PendingApproval{requestId, m, [](const CVReply&) {}, clock.now()});
    };

    // The agent is about to run Bash and asks; its own prompt is answered, and the request closes.
    store->updateSession(about("s1", "PreToolUse", "Bash"));
    ask("r1", "s1", "Bash");
    ASSERT_EQ(status("s1").first, SessionPhase::waiting);
    // cancel stands for the agent closing the request itself. The session turns unknown with that
    // status text instead of claiming to run Bash.
    store->cancel("r1");
    EXPECT_EQ(status("s1"), std::pair(SessionPhase::unknown, std::string("Request closed by the agent")));
    EXPECT_FALSE(status("s1").first.isBusy()) << "no longer counted as working";
    // When the tool then runs after all, the agent says so and the session follows it.
    store->updateSession(about("s1", "PostToolUse", "Bash"));
    EXPECT_EQ(status("s1").first, SessionPhase::working);

    // A session that moved on before the request closed keeps what it said last.
    store->updateSession(about("s2", "PreToolUse", "Bash"));
    ask("r2", "s2", "Bash");
    // s2 had moved on to Read before the cancel, so the cancel leaves its status as it was.
    store->updateSession(about("s2", "PreToolUse", "Read"));
    store->cancel("r2");
    EXPECT_EQ(status("s2").second, "Running Read");
}

TEST_F(EventStoreTest, ARequestHandedOverBySocketIsGradedOnItsWholeText)
{
    auto store = makeStore();
    StoreBridge bridge(store.get(), clock);
    // The danger lies past what any view shows, and so past what the store keeps of the text.
    auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    request.sessionId = "s";
    request.tool = "Bash";
    // The dangerous command sits beyond 2 × kShownBytes of padding, past what the store keeps. A
    // high risk shows the grading read the whole detail, while the kept detail stays within
    // kShownBytes.
    request.detail = "echo " + std::string(2 * kShownBytes, 'x') + "; rm -rf /";
    // The handler runs on its own thread, as it would for a socket connection.
    std::thread socket([&] { bridge.requestHandler()("r1", request, [](const CVReply&) {}); });
    socket.join();
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 1; }));
    EXPECT_EQ(store->pending()[0].risk, Risk::high);
    EXPECT_LE(store->pending()[0].inbound.detail->size(), kShownBytes);
}

TEST_F(EventStoreTest, RequestsAfterTheStoreIsGoneAreAnsweredAsk)
{
    const std::string socketPath = (home.path() / "gone.sock").string();
    auto store = makeStore();
    StoreBridge bridge(store.get(), clock);
    IPCServer server(socketPath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr);
    ASSERT_TRUE(server.start());
    // The store is destroyed while the bridge and server live on. A request that comes in after
    // that is still answered, with ask.
    store.reset();
    std::optional<CVReply> reply;
    std::atomic<bool> replied = false;
    std::thread client([&] {
        reply = IPCClient::send(CVInbound::make(CVMessageType::request, "c", "e"), socketPath, kAnswerHangSeconds);
        replied = true;
    });
    // spinUntil bounds the wait before the join.
    const bool answered = spinUntil([&] { return replied.load(); });
    client.join();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->decision, CVDecision::ask);
}

TEST_F(EventStoreTest, PersistenceDebouncesFiltersAndWinsAtQuit)
{
    const fs::path file = CVPaths::data() / "sessions.json";
    {
        auto store = makeStore();
        for (int i = 0; i < 10; ++i) {
            auto m = event("s" + std::to_string(i), "PreToolUse");
            store->updateSession(m);
            // Ten changes 0.05 s apart, 0.45 s in all, still inside the delay, so nothing is on
            // disk yet.
            clock.advance(0.05);
        }
        EXPECT_FALSE(fs::exists(file)) << "nothing is written before the delay ends";
        // One more second passes the delay, and a single write holds all ten sessions.
        clock.advance(1);
        ASSERT_TRUE(spinUntil([&] { return fs::exists(file); }));
        const auto json = parseJson(*readFile(file));
        ASSERT_TRUE(json);
        EXPECT_EQ(json->size(), 10u);
        struct stat st
        {
        };
        ::stat(file.c_str(), &st);
        // The file is readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // A change right before quitting: the quit write must win over any background write.
        store->updateSession(event("last \"one\" \u00e9", "PreToolUse"));
        store->flushForShutdown();
        EXPECT_EQ(parseJson(*readFile(file))->size(), 11u);
        // Written a session at a time, the file is the whole map's JSON, byte for byte.
        EXPECT_EQ(*readFile(file), dumpJson(toJson(store->sessions())));
    }

    // Reload: 59 minutes old stays, 61 minutes old goes.
    clock.advance(59 * 60);
    {
        auto store = makeStore();
        EXPECT_EQ(store->sessions().size(), 11u);
    }
    clock.advance(2 * 60);
    EXPECT_TRUE(makeStore()->sessions().empty());

    // An empty object, an array, text that is not JSON, and a record lacking its fields all load
    // as no sessions.
    for (const char* content : {"{}", "[]", "not json", R"({"a":{"sessionId":"a"}})"}) {
        SCOPED_TRACE(content);
        std::ofstream(file) << content;
        EXPECT_TRUE(makeStore()->sessions().empty());
    }
}

TEST_F(EventStoreTest, ASessionsFileThatDoesNotReadIsKeptAsideBeforeTheNextSave)
{
    const fs::path file = CVPaths::data() / "sessions.json";
    const fs::path aside = CVPaths::data() / "sessions.json.bad";
    {
        auto store = makeStore();
        store->updateSession(event("kept-1", "PreToolUse"));
        store->updateSession(event("kept-2", "PreToolUse"));
        store->flushForShutdown();
    }
    const std::string whole = *readFile(file);
    auto wrongType = parseJson(whole);
    ASSERT_TRUE(wrongType && wrongType->contains("kept-2"));
    (*wrongType)["kept-2"]["tokensIn"] = "many";

    struct Case
    {
        const char* name;
        std::string content;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"cut in the middle", whole.substr(0, whole.size() / 2), false},
        {"one record with a wrong type", dumpJson(*wrongType), false},
        {"empty", "", false},
        {"whole", whole, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(aside);
        // Written in binary with truncation, so the file holds exactly these bytes, the empty case
        // included.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        {
            auto store = makeStore();
            EXPECT_EQ(store->sessions().size(), c.readable ? 2u : 0u);
            store->updateSession(event("new", "PreToolUse"));
            store->flushForShutdown();
        }
        const auto saved = parseJson(readFile(file).value_or(""));
        ASSERT_TRUE(saved && saved->is_object());
        EXPECT_TRUE(saved->contains("new"));
        // kept-1 survives only when the file read back. Otherwise the file's old content sits in
        // the .bad file byte for byte, and the new save holds only "new".
        EXPECT_EQ(saved->contains("kept-1"), c.readable);
        if (c.readable)
            EXPECT_FALSE(fs::exists(aside));
        else
            EXPECT_EQ(readFile(aside), c.content) << "the stored sessions are kept as they were";
    }
}

TEST_F(EventStoreTest, UserHookScriptGetsOneJsonArgumentAndIsReaped)
{
    const fs::path hooks = CVPaths::home() / "hooks";
    fs::create_directories(hooks);
    const fs::path out = home.path() / "args.txt";
    const fs::path script = hooks / "on-stop.sh";
    // The script records its argument count and its first argument, one per line, and then prints
    // to its standard output.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\necho noise\n";
    // Only on-stop.sh is made executable; on-waiting.sh keeps the mode it was created with.
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(hooks / "on-waiting.sh") << "#!/bin/sh\ntouch '" << (home.path() / "waiting-ran").string() << "'\n";

    auto store = makeStore();
    auto stop = event("sess/1", "Stop");
    store->updateSession(stop);
    store->updateSession(event("x", "Notification"));
    ASSERT_TRUE(spinUntil([&] {
        const std::string text = readFile(out).value_or("");
        // Two newlines: one ends the count line, the other the JSON line.
        return std::count(text.begin(), text.end(), '\n') == 2;
    }));
    const std::string content = *readFile(out);
    const auto newline = content.find('\n');
    EXPECT_EQ(content.substr(0, newline), "1");
    const auto payload = parseJson(content.substr(newline + 1));
    ASSERT_TRUE(payload);
    // The payload holds the session id and the folder, which is empty because the Stop had no cwd.
    EXPECT_EQ(*payload, (Json{{"session", "sess/1"}, {"folder", ""}}));
    EXPECT_NE(content.find("sess\\/1"), std::string::npos) << "slashes are escaped in the argument";
    EXPECT_FALSE(spinUntil([&] { return fs::exists(home.path() / "waiting-ran"); }, std::chrono::milliseconds(100)))
        << "a script without execute permission never runs";

    // No zombie: every child of this process has been reaped.
    ASSERT_TRUE(spinUntil([] { return ::waitpid(-1, nullptr, WNOHANG) <= 0; }));
    // -1 means no children are left at all, not merely that none has finished.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(EventStoreTest, OneSessionsWritePerBurstAndTheQuitWriteLandsLast)
{
    // Every write replaces the file by renaming a temporary one over it: one rename, one write.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Creations are watched too, though not counted: the kernel merges an event into an identical
    // one still unread, which two renames in a row over the same name would be; the temporary
    // file of each write comes between them.
    ASSERT_GE(::inotify_add_watch(watch, CVPaths::data().c_str(), IN_MOVED_TO | IN_CREATE), 0);
    int writes = 0;
    // Drains every queued event without blocking and counts renames onto sessions.json. The total
    // adds up across calls.
    auto countWrites = [&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "sessions.json")
                    ++writes;
                // Each record is the fixed header plus len bytes of name, so this steps to the
                // next one.
                at += sizeof(inotify_event) + e->len;
            }
        }
        return writes;
    };
    const fs::path file = CVPaths::data() / "sessions.json";
    {
        auto store = makeStore();
        for (int i = 0; i < 20; ++i) {
            store->updateSession(event("s" + std::to_string(i % 4), "PreToolUse"));
            clock.advance(0.04);
        }
        clock.advance(1);
        ASSERT_TRUE(spinUntil([&] { return countWrites() >= 1; }));
        clock.advance(10);
        // Ten more seconds bring no second write, so the burst of twenty changes was saved once.
        EXPECT_FALSE(spinUntil([&] { return countWrites() > 1; }, std::chrono::milliseconds(200)));
        EXPECT_EQ(countWrites(), 1) << "twenty changes within the delay make one write";

        // A background write of an older map is on its way when the application quits.
        store->updateSession(event("late", "PreToolUse"));
        clock.advance(1);
        store->updateSession(event("last", "PreToolUse"));
        store->flushForShutdown();
        const auto json = parseJson(*readFile(file));
        ASSERT_TRUE(json);
        EXPECT_TRUE(json->contains("last")) << "the older snapshot landed after the quit write";
    }
    // Three renames in all: the burst, the write for late, and the quit write.
    EXPECT_EQ(countWrites(), 3);
    ::close(watch);
}
