// Control requests over the application's real socket, through the delegate's wiring.
#include "app/launch/ControlHandler.h"

#include "app/launch/AppDelegate.h"
#include "app/launch/LaunchTestSupport.h"
#include "app/panel/DecisionGate.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/GuiIntake.h"
#include "app/views/ApprovalCardModel.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"
#include "core/records/StatsLog.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/LinearTime.h"
#include "support/RecordingTerminal.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

using corvelle::testing::RecordingTerminal;

// How long a control message may take before the application is called hung: the socket's thread
// answers in a millisecond alone, and has taken seconds on a loaded machine under the sanitizers.
constexpr std::chrono::seconds kHung{60};

// The answers each request's hook received, from whichever thread gave them.
class HookAnswers
{
public:
    // Each callback captures this and the id, so a HookAnswers must outlive every request enqueued
    // with one of its recorders; the lock lets the socket's thread and the GUI thread both append.
    std::function<void(const CVReply&)> recorder(const std::string& id)
    {
        return [this, id](const CVReply& reply) {
            std::lock_guard lock(m_mutex);
            // Every answer is appended, never replaced, so a request answered twice shows two
            // decisions; the race test relies on this to check that exactly one answer arrived.
            m_got[id].push_back(reply.decision);
        };
    }
    // Returns a copy taken under the lock, so a caller can compare it at leisure while another
    // thread may still be appending.
    std::map<std::string, std::vector<CVDecision>> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_got;
    }
    // An id that was never answered gives an empty vector rather than an error, so tests can check
    // "no answer yet" with empty().
    std::vector<CVDecision> of(const std::string& id) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_got.find(id);
        return found == m_got.end() ? std::vector<CVDecision>{} : found->second;
    }

private:
    // Mutable so that the const readers all() and of() can still take the lock.
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<CVDecision>> m_got;
};

// Each test gets a fresh TempHome, a ManualScheduler clock and an AppDelegate launched over them,
// with the control socket inside that home.
class ControlHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is set before launch, so the delegate's server and this fixture's clients,
        // which use socketPath(), agree on one path.
        m_socket.emplace("CORVELLE_SOCKET", socketPath());
        launch();
    }
    // Starts the application as it starts at login, reading the stored sessions.
    void launch()
    {
        // The old delegate is destroyed before the next is built, so two delegates never exist
        // together over the same home and socket path; tests that store sessions call launch()
        // again for this reason.
        delegate.reset();
        AppDelegate::Services services = quietServices();
        // With the manual clock, enqueue times, undo windows and the day's statistics move only
        // when a test advances it.
        services.clock = &clock;
        delegate = std::make_unique<AppDelegate>(std::move(services));
        // Launch reads the stored sessions, which is why storeSessions() must run before a second
        // launch() for its sessions to appear.
        delegate->applicationDidFinishLaunching();
        // A listening descriptor means the socket is open before any control message is sent;
        // without it every control() call would wait out its limit.
        ASSERT_TRUE(delegate->server());
        ASSERT_GE(delegate->server()->listenFD(), 0);
    }
    void TearDown() override
    {
        // The delegate goes before the environment variable is restored, in the reverse order of
        // SetUp.
        delegate.reset();
        m_socket.reset();
    }

    std::string socketPath() const
    {
        return (home.path() / "control.sock").string();
    }

    // One control message from a client thread, as `corvelle` sends it; the raw reply line.
    std::string control(const std::string& action,
                        std::optional<std::string> sessionId = std::nullopt,
                        std::optional<std::string> detail = std::nullopt,
                        std::chrono::seconds limit = kHung)
    {
        // Built as the corvelle client builds it: type control, source "cli", and the action as
        // the event name.
        auto message = CVInbound::make(CVMessageType::control, "cli", action);
        message.sessionId = std::move(sessionId);
        message.detail = std::move(detail);
        // The send runs on its own thread so this thread is not blocked inside the call while it
        // polls; contrast controlWhileTheGuiThreadWaits, which blocks here on purpose.
        auto reply = std::async(std::launch::async, [message, path = socketPath(), limit] {
            return IPCClient::sendControl(message, path, static_cast<double>(limit.count()));
        });
        // wait_for(0s) only asks whether the reply has come, so spinUntil decides how long to keep
        // trying, up to limit.
        EXPECT_TRUE(spinUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, limit));
        // A missing reply becomes the text "<no reply>", which matches no expected reply, so a
        // timeout fails the comparison instead of throwing.
        return reply.get().value_or("<no reply>");
    }

    // Queues a request the way the socket server hands one over; its answer lands in `decisions`.
    void request(const std::string& id, std::optional<std::string> sessionId, std::string detail = "rm -rf build")
    {
        // The default detail is "rm -rf build"; ids and sessions come from the caller.
        auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        message.sessionId = std::move(sessionId);
        message.tool = "Bash";
        message.detail = std::move(detail);
        // The callback writes into the unguarded decisions map, unlike waitingRequest's recorder;
        // the enqueue time is the manual clock's now.
        delegate->store().enqueue(PendingApproval{
            id, message, [this, id](const CVReply& reply) { decisions[id] = reply.decision; }, clock.now()});
    }

    void session(const std::string& id, const std::string& source, const std::string& cwd)
    {
        // A UserPromptSubmit notify creates or refreshes the session with its cwd, which list
        // reports and which the terminal actions match by folder name.
        auto message = CVInbound::make(CVMessageType::notify, source, "UserPromptSubmit");
        message.sessionId = id;
        message.cwd = cwd;
        delegate->store().updateSession(message);
    }

    // Queues a request whose answers `hooks` records, safe to answer from the socket's thread.
    void waitingRequest(const std::string& id, const std::string& sessionId, HookAnswers& hooks)
    {
        // Same shape as request() but with detail "make test" and a recorder from hooks, which
        // takes its lock.
        auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        message.sessionId = sessionId;
        message.tool = "Bash";
        message.detail = "make test";
        delegate->store().enqueue(PendingApproval{id, message, hooks.recorder(id), clock.now()});
    }

    // A control message sent from this thread, the GUI thread, which waits in the call: only the
    // socket's thread can answer it in time. Earlier work for the GUI thread runs first.
    std::optional<std::string> controlWhileTheGuiThreadWaits(const std::string& action,
                                                             std::optional<std::string> sessionId)
    {
        // Waiting for GuiIntake to catch up first means earlier work queued for the GUI thread has
        // run before this thread blocks in the send.
        EXPECT_TRUE(spinUntil([] { return GuiIntake::caughtUp(); }));
        auto message = CVInbound::make(CVMessageType::control, "cli", action);
        message.sessionId = std::move(sessionId);
        // A blocking call on the GUI thread: if answering needed this thread, the reply could not
        // come before kHung ran out.
        return IPCClient::sendControl(message, socketPath(), static_cast<double>(kHung.count()));
    }

    // Once the GUI thread has recorded what the socket's thread decided.
    void settle()
    {
        // First the intake must have handed over everything, then processEvents lets the GUI
        // thread apply it, for example removing a decided request from the queue.
        EXPECT_TRUE(spinUntil([] { return GuiIntake::caughtUp(); }));
        QCoreApplication::processEvents();
    }

    std::vector<std::string> pendingIDs() const
    {
        std::vector<std::string> ids;
        // Ids are returned in the store's pending order, which the tests compare directly.
        for (const auto& approval : delegate->store().pending())
            ids.push_back(approval.id);
        return ids;
    }

    TempHome home;
    RecordingSound sound;
    // Shared with the delegate through its services, so advancing it moves the application's time
    // too.
    ManualScheduler clock;
    std::unique_ptr<AppDelegate> delegate;
    // Filled by request()'s callbacks; keyed by request id, so a second answer to one id would
    // overwrite the first.
    std::map<std::string, CVDecision> decisions;

private:
    // Optional so that TearDown can restore the variable at a chosen point, after the delegate is
    // gone.
    std::optional<corvelle::testing::ScopedEnv> m_socket;
};

// The reply a client gets when an action succeeded.
constexpr const char* kOk = R"({"ok":true})";

} // namespace

TEST_F(ControlHandlerTest, DecidesTheRequestTheTargetRulesChoose)
{
    struct Case
    {
        const char* name;
        // For example {"xyz-1", "abc-2"} queues r0 in session xyz-1 and r1 in abc-2.
        std::vector<std::optional<std::string>> queue; // session of each request, ids r0, r1, …
        const char* action;
        std::optional<std::string> target;
        std::string reply;
        std::map<std::string, CVDecision> decided;
        // Only approve_all cases set it, to a list of request ids as list printed them.
        std::optional<std::string> detail = std::nullopt;
    };
    // Worked case "a whole id names its session beside a longer one": target abc is a prefix of
    // both abc-2 and abc, but abc is an exact id, so r1 alone is denied instead of an ambiguity
    // reply.
    const std::vector<Case> cases = {
        {"approve takes the first request whose session starts with the target",
         {"xyz-1", "abc-2"},
         "approve",
         "abc",
         kOk,
         {{"r1", CVDecision::allow}}},
        {"approve with an unknown target decides nothing",
         {"xyz-1", "abc-2"},
         "approve",
         "zzz",
         ControlHandler::kNoPendingReply,
         {}},
        {"deny without a target takes the oldest request",
         {"xyz-1", "abc-2"},
         "deny",
         std::nullopt,
         kOk,
         {{"r0", CVDecision::deny}}},
        {"an empty target skips requests without a session",
         {std::nullopt, "xyz-1"},
         "approve",
         "",
         kOk,
         {{"r1", CVDecision::allow}}},
        {"approve with nothing pending", {}, "approve", std::nullopt, ControlHandler::kNoPendingReply, {}},
        {"approve with a prefix two sessions share decides nothing and names both",
         {"abc-1", "xyz-1", "abc-2"},
         "approve",
         "abc",
         R"({"ok":false,"error":"ambiguous session","sessions":[{"sessionId":"abc-1"},{"sessionId":"abc-2"}]})",
         {}},
        {"deny with an empty target while two sessions wait decides nothing",
         {"abc-1", "xyz-1"},
         "deny",
         "",
         R"({"ok":false,"error":"ambiguous session","sessions":[{"sessionId":"abc-1"},{"sessionId":"xyz-1"}]})",
         {}},
        {"two requests of one session are no ambiguity",
         {"abc-1", "abc-1"},
         "deny",
         "ab",
         kOk,
         {{"r0", CVDecision::deny}}},
        {"a whole id names its session beside a longer one",
         {"abc-2", "abc"},
         "deny",
         "abc",
         kOk,
         {{"r1", CVDecision::deny}}},
        {"approve_all needs the whole session id",
         {"abc-2"},
         "approve_all",
         "abc",
         ControlHandler::kNoPendingReply,
         {}},
        {"approve_all with nothing pending", {}, "approve_all", std::nullopt, ControlHandler::kNoPendingReply, {}},
        {"approve_all with a whole id allows only that session",
         {"abc-2", "xyz-1", "abc-2"},
         "approve_all",
         "abc-2",
         kOk,
         {{"r0", CVDecision::allow}, {"r2", CVDecision::allow}}},
        {"approve_all without a target allows everything",
         {"abc-2", std::nullopt},
         "approve_all",
         std::nullopt,
         kOk,
         {{"r0", CVDecision::allow}, {"r1", CVDecision::allow}}},
        {"approve_all with ids allows exactly the ids listed, as list printed them",
         {"abc-2", "xyz-1", "abc-2"},
         "approve_all",
         std::nullopt,
         kOk,
         {{"r0", CVDecision::allow}, {"r2", CVDecision::allow}},
         "R0, r2"},
        {"approve_all with ids and a session keeps to that session",
         {"abc-2", "xyz-1"},
         "approve_all",
         "abc-2",
         kOk,
         {{"r0", CVDecision::allow}},
         "R0 R1"},
        {"approve_all with ids none of which waits decides nothing",
         {"abc-2"},
         "approve_all",
         std::nullopt,
         ControlHandler::kNoPendingReply,
         {},
         "R9"},
    };
    // All cases share one delegate, so each must start with an empty queue.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decisions.clear();
        // Leftover undecided requests from the previous case are allowed here, and their callbacks
        // write into decisions, hence the second clear below.
        delegate->store().approveAll(testRoad(), std::nullopt);
        decisions.clear();
        for (std::size_t i = 0; i < c.queue.size(); ++i)
            request("r" + std::to_string(i), c.queue[i]);

        // decisions is compared right after the reply and before settle(), so a decided request's
        // hook has already been answered when the client gets its reply.
        EXPECT_EQ(control(c.action, c.target, c.detail), c.reply);
        EXPECT_EQ(decisions, c.decided);
        // A decision the socket's thread took is taken off the queue once the GUI thread gets to it.
        settle();
        // For example a queue of three with one decided leaves two ids pending once the GUI thread
        // has caught up.
        EXPECT_EQ(pendingIDs().size(), c.queue.size() - c.decided.size()) << "undecided requests stay queued";
    }
}

// A question waits beside permission requests; approve_all must leave it for its own answer in
// every form of the command.
TEST_F(ControlHandlerTest, ApproveAllLeavesEveryQuestionToBeAnsweredOnItsOwn)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> target;
        std::optional<std::string> detail;
        bool permissions; // the two permission requests wait beside the question
        std::string reply;
    };
    const std::vector<Case> cases = {
        {"without a target", std::nullopt, std::nullopt, true, kOk},
        {"of the question's session", "abc-1", std::nullopt, true, kOk},
        {"naming the question among the ids", std::nullopt, "Q, R0, R1", true, kOk},
        {"with only the question waiting", std::nullopt, std::nullopt, false, ControlHandler::kNoPendingReply},
        {"naming only the question", std::nullopt, "Q", true, ControlHandler::kNoPendingReply},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decisions.clear();
        auto message = CVInbound::make(CVMessageType::request, "claude", "PreToolUse");
        message.sessionId = "abc-1";
        message.tool = "AskUserQuestion";
        // One question with the options Yes and No, in session abc-1.
        message.questions = std::vector<CVQuestion>{{"Deploy now?", std::nullopt, false, {{"Yes", {}}, {"No", {}}}}};
        delegate->store().enqueue(PendingApproval{
            "q", message, [this](const CVReply& reply) { decisions["q"] = reply.decision; }, clock.now()});
        if (c.permissions) {
            request("r0", "abc-1");
            request("r1", "xyz-1");
        }

        // With only the question waiting, or only the question named by id, there is nothing
        // approve_all may decide, hence kNoPendingReply.
        EXPECT_EQ(control("approve_all", c.target, c.detail), c.reply);
        settle();
        std::map<std::string, CVDecision> allowed;
        // On success both permission requests are allowed; with target abc-1 the one in xyz-1 is
        // dropped from what is expected.
        if (c.reply == kOk)
            allowed = {{"r0", CVDecision::allow}, {"r1", CVDecision::allow}};
        if (c.target && c.reply == kOk)
            allowed.erase("r1");
        EXPECT_EQ(decisions, allowed);
        ASSERT_FALSE(pendingIDs().empty());
        EXPECT_EQ(pendingIDs().front(), "q") << "the question still waits for its answer";

        // The next case starts with nothing waiting.
        delegate->store().answer(testRoad(), delegate->store().pending().front(), {"No"});
        delegate->store().approveAll(testRoad(), std::nullopt);
        settle();
        EXPECT_TRUE(pendingIDs().empty());
    }
}

TEST_F(ControlHandlerTest, NoDecisionWhileDecisionsAreOff)
{
    struct Case
    {
        const char* name;
        std::function<void(bool off)> turn;
    };
    // Two separate switches both stop every decision; each is turned on, checked and turned off in
    // turn.
    const std::vector<Case> cases{
        {"privacy hold", [this](bool off) { delegate->store().setPrivacyHold(off); }},
        {"screen locked", [this](bool off) { delegate->decisions().setScreenLocked(off); }},
    };
    // One request is queued once for both cases; it must still be waiting after each.
    request("r0", "abc-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.turn(true);
        for (const char* action : {"approve", "deny", "approve_all"}) {
            SCOPED_TRACE(action);
            EXPECT_EQ(control(action), ControlHandler::kDecisionsOffReply);
        }
        // The id-list form of approve_all is refused as well, even when it names a waiting
        // request.
        EXPECT_EQ(control("approve_all", std::nullopt, "R0"), ControlHandler::kDecisionsOffReply);
        EXPECT_TRUE(decisions.empty());
        EXPECT_EQ(pendingIDs(), std::vector<std::string>{"r0"});
        c.turn(false);
    }
    // With both switches off again the same command succeeds: "R0" names r0, so ids match without
    // regard to case.
    EXPECT_EQ(control("approve_all", std::nullopt, "R0"), kOk);
    EXPECT_EQ(decisions, (std::map<std::string, CVDecision>{{"r0", CVDecision::allow}}));
}

TEST_F(ControlHandlerTest, UndoPutsAHeldDecisionBack)
{
    // A five-second undo window; the manual clock never advances here, so the held decision is
    // never sent.
    CVSettings::d().set(CVSettings::undoSeconds.key, 5);
    request("r0", "abc-1");
    EXPECT_EQ(control("approve", "abc"), kOk);
    // The request leaves the queue at once, yet its hook has no answer.
    EXPECT_TRUE(pendingIDs().empty());
    EXPECT_TRUE(decisions.empty()) << "held for the undo window";

    // Undo returns the held request to the queue.
    EXPECT_EQ(control("undo"), kOk);
    EXPECT_EQ(pendingIDs(), std::vector<std::string>{"r0"});
    // A second undo finds nothing held and says so instead of reporting success.
    EXPECT_EQ(control("undo"), ControlHandler::kNothingHeldReply) << "nothing held is not a success";
    EXPECT_TRUE(decisions.empty());
}

TEST_F(ControlHandlerTest, ListsPendingRequestsAndActiveSessions)
{
    // With nothing pending and no sessions the reply still carries both arrays, empty.
    EXPECT_EQ(control("list"), R"({"ok":true,"pending":[],"sessions":[]})");

    session("sess-1", "claude", "/work/project");
    request("1ed074e7-4aa6-412f-95b6-f71b6cae91ae", "sess-1", "rm -rf /tmp/a");
    const std::string raw = control("list");

    // Slashes appear escaped as \/ in the raw reply; the loop below checks that every slash is
    // escaped.
    EXPECT_NE(raw.find(R"(rm -rf \/tmp\/a)"), std::string::npos) << raw;
    EXPECT_NE(raw.find(R"("cwd":"\/work\/project")"), std::string::npos) << raw;
    for (std::size_t at = raw.find('/'); at != std::string::npos; at = raw.find('/', at + 1))
        EXPECT_TRUE(at > 0 && raw[at - 1] == '\\') << "unescaped slash at " << at << " in " << raw;
    const auto reply = parseJson(raw);
    ASSERT_TRUE(reply && reply->is_object()) << raw;
    EXPECT_EQ((*reply)["ok"], true);
    ASSERT_EQ((*reply)["pending"].size(), 1u);
    const Json& item = (*reply)["pending"][0];
    // The id is listed in upper case although it was queued in lower case.
    EXPECT_EQ(item["id"], "1ED074E7-4AA6-412F-95B6-F71B6CAE91AE");
    EXPECT_EQ(item["tool"], "Bash");
    EXPECT_EQ(item["detail"], "rm -rf /tmp/a");
    EXPECT_EQ(item["session"], "sess-1");
    ASSERT_EQ((*reply)["sessions"].size(), 1u);
    EXPECT_EQ((*reply)["sessions"][0]["sessionId"], "sess-1");
    // folder is the last component of the session's cwd.
    EXPECT_EQ((*reply)["sessions"][0]["folder"], "project");
}

TEST_F(ControlHandlerTest, ListPrintsEveryHiddenCharacterAsItsEscape)
{
    // The characters a terminal applies or draws as nothing, in a command and a folder: variation
    // selectors too, a supplementary one as its surrogate pair.
    const std::string hidden = "\u202E\u2066\u2069\u202C\u200B\u2028\uFEFF\uFE00\uFE0F\U000E0100";
    session("sess-1", "claude", "/work/pro" + hidden + "ject");
    request("1ed074e7-4aa6-412f-95b6-f71b6cae91ae", "sess-1", "rm -rf a" + hidden + "b");
    const std::string raw = control("list");

    for (const std::string_view character :
         {"\u202E", "\u2066", "\u2069", "\u202C", "\u200B", "\u2028", "\uFEFF", "\uFE00", "\uFE0F", "\U000E0100"})
        EXPECT_EQ(raw.find(character), std::string::npos) << "raw in " << raw;
    const std::string escaped = R"(\u202e\u2066\u2069\u202c\u200b\u2028\ufeff\ufe00\ufe0f\udb40\udd00)";
    EXPECT_NE(raw.find("rm -rf a" + escaped + "b"), std::string::npos) << raw;
    // Every reader reads the same value.
    const auto reply = parseJson(raw);
    ASSERT_TRUE(reply && reply->is_object()) << raw;
    ASSERT_EQ((*reply)["pending"].size(), 1u);
    // Parsing the escapes gives back the original characters.
    EXPECT_EQ((*reply)["pending"][0]["detail"], "rm -rf a" + hidden + "b");
    ASSERT_EQ((*reply)["sessions"].size(), 1u);
    EXPECT_EQ((*reply)["sessions"][0]["cwd"], "/work/pro" + hidden + "ject");
}

namespace
{

// Sessions as the application stored them at its last quit; read back at launch without the
// per-session work (statistics, timeline) that thousands of hook messages would cost.
void storeSessions(const std::vector<SessionActivity>& sessions)
{
    // Keyed by session id, in the form toJson gives a SessionActivity.
    Json stored = Json::object();
    for (const auto& session : sessions)
        stored[session.sessionId] = toJson(session);
    ASSERT_TRUE(CVPaths::ensure());
    // Written with mode 0600 to sessions.json in the data folder; a following launch() reads it.
    ASSERT_TRUE(writeFileAtomic(CVPaths::data() / "sessions.json", dumpJson(stored), 0600));
}

SessionActivity storedSession(const std::string& id, std::string detail, double now)
{
    SessionActivity session;
    session.sessionId = id;
    session.source = "claude";
    session.event = "PreToolUse";
    session.cwd = "/work/" + id;
    session.tool = "Bash";
    session.detail = std::move(detail);
    // Started and updated at the same moment, the time the caller passes.
    session.startedAt = now;
    session.updatedAt = now;
    return session;
}

} // namespace

TEST_F(ControlHandlerTest, ListAlwaysAnswersWithLongTextsCutAndMarked)
{
    // A long text of two-byte characters, so a cut that splits one would show as broken UTF-8.
    std::string longDetail;
    // 100 KiB of two-byte é characters, 51200 of them, far past the cut.
    while (longDetail.size() < 100 * 1024)
        longDetail += "\u00e9";
    std::vector<SessionActivity> sessions;
    // Ten long sessions and 5000 short ones give the 5010 sessions checked below.
    for (int i = 0; i < 10; ++i)
        sessions.push_back(storedSession("long-" + std::to_string(i), longDetail, clock.now()));
    for (int i = 0; i < 5000; ++i)
        sessions.push_back(storedSession("short-" + std::to_string(i), "ls", clock.now()));
    storeSessions(sessions);
    launch();
    // The pending request carries the long text too, making eleven entries to cut.
    request("1ed074e7-4aa6-412f-95b6-f71b6cae91ae", "long-0", longDetail);

    // Thousands of sessions take a while under the sanitizers on a busy machine.
    const std::string raw = control("list", std::nullopt, std::nullopt, 60s);
    // The reply fits kListReplyBytes while omitting nothing, because each long text is cut.
    EXPECT_LE(raw.size(), ControlHandler::kListReplyBytes);
    const auto reply = parseJson(raw);
    ASSERT_TRUE(reply && reply->is_object()) << raw.substr(0, 200);
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_FALSE(reply->contains("omitted"));
    ASSERT_EQ((*reply)["sessions"].size(), 5010u);
    ASSERT_EQ((*reply)["pending"].size(), 1u);

    std::vector<const Json*> cutEntries{&(*reply)["pending"][0]};
    std::size_t shortSessions = 0;
    for (const Json& session : (*reply)["sessions"]) {
        if (session["sessionId"].get<std::string>().rfind("long-", 0) == 0) {
            cutEntries.push_back(&session);
        } else {
            ++shortSessions;
            EXPECT_EQ(session["detail"], "ls");
            EXPECT_FALSE(session.contains("cut"));
        }
    }
    EXPECT_EQ(shortSessions, 5000u);
    ASSERT_EQ(cutEntries.size(), 11u);
    // Each of the eleven entries: the pending request and the ten long sessions.
    for (const Json* entry : cutEntries) {
        SCOPED_TRACE(entry->dump().substr(0, 80));
        const auto detail = (*entry)["detail"].get<std::string>();
        // The kept part lies between 8000 and 8192 bytes, plus the three UTF-8 bytes of the
        // trailing ellipsis.
        EXPECT_LE(detail.size(), 8192u + 3);
        EXPECT_GT(detail.size(), 8000u);
        // A cut in the middle of a two-byte é would fail this check.
        EXPECT_TRUE(isValidUtf8(detail));
        EXPECT_EQ(detail.substr(detail.size() - 3), "\u2026");
        // The kept part is the original text's own beginning, not some other slice.
        EXPECT_EQ(longDetail.rfind(detail.substr(0, detail.size() - 3), 0), 0u) << "the text's own start";
        // cut lists the names of the fields that were shortened, detail among them.
        ASSERT_TRUE(entry->contains("cut"));
        const auto& cut = (*entry)["cut"];
        EXPECT_NE(std::find(cut.begin(), cut.end(), "detail"), cut.end());
    }
}

TEST_F(ControlHandlerTest, WhatFollowsIntakeCostsNoMoreForALongerText)
{
    // The session list, the client's listing and the card's model, for a session and a request
    // whose texts are `size` bytes; the quickest of a few tries, so that load does not decide.
    EventStore& store = delegate->store();
    // Fills one session and one request with texts of the given size, times ten rounds of the work
    // that follows intake, and cleans up.
    const auto hops = [&](std::size_t size) {
        const std::string text = "echo " + std::string(size, 'x');
        auto prompt = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
        prompt.sessionId = "long";
        prompt.cwd = "/tmp/" + text;
        prompt.userMessage = text;
        prompt.title = text;
        store.updateSession(prompt);
        auto tool = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
        tool.sessionId = "long";
        tool.tool = "Bash";
        tool.detail = text;
        store.updateSession(tool);
        request("long-request", "long", text);
        EXPECT_EQ(store.pending().size(), 1u);

        // The quickest of three attempts is kept, so one slow attempt on a loaded machine does not
        // decide the outcome.
        qint64 quickest = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3; ++attempt) {
            QElapsedTimer timer;
            timer.start();
            for (int round = 0; round < 10; ++round) {
                EXPECT_EQ(store.activeSessions().size(), 1u);
                EXPECT_FALSE(ControlHandler(store, clock).listReply().empty());
                const PendingApproval approval = store.pending().at(0);
                const CVInbound shown = ApprovalCardModel::shownRequest(approval.inbound);
                // cutNote must report a shortening for every size tried, since both sizes pass
                // what a view shows.
                EXPECT_TRUE(ApprovalCardModel::cutNote(approval.inbound, approval.shortened));
                EXPECT_FALSE(shown.detail->empty());
            }
            quickest = std::min(quickest, timer.nsecsElapsed());
        }
        // Cancelling the request and dismissing the session leave the store empty for the next
        // call, which expects one pending request.
        store.cancel("long-request");
        store.dismiss("long");
        return quickest;
    };
    // Both longer than any view shows.
    const std::size_t n = 2 * kShownBytes;
    const qint64 small = hops(n);
    const qint64 large = hops(8 * n);
    // Eight times the text may cost at most three times as much plus 2 ms (2,000,000 ns), well
    // below the eightfold a full copy of the text would take.
    EXPECT_LT(large, 3 * small + 2'000'000) << "n: " << small << " ns, 8n: " << large << " ns";
}

TEST_F(ControlHandlerTest, TheListsASessionHoldsCostTheListReplyNoMoreThanTheirLength)
{
    // A session's to-dos and terminal facts, and a waiting question's options, at n and at 8n
    // items: taken in by the store and listed.
    EventStore& store = delegate->store();
    const auto messages = [](std::size_t n) {
        auto todos = CVInbound::make(CVMessageType::notify, "claude", "PostToolUse");
        todos.sessionId = "lists-" + std::to_string(n);
        todos.tool = "TodoWrite";
        todos.todos.emplace();
        todos.termMeta.emplace();
        CVQuestion question{"Which one?", std::nullopt, false, {}};
        for (std::size_t i = 0; i < n; ++i) {
            const std::string item = "item number " + std::to_string(i) + " of a long list";
            todos.todos->push_back({item, "pending"});
            todos.termMeta->emplace(item, "v");
            question.options.push_back({item, std::nullopt});
        }
        auto asks = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        asks.sessionId = todos.sessionId;
        asks.tool = "AskUserQuestion";
        asks.questions = std::vector<CVQuestion>{question};
        return std::pair{todos, asks};
    };
    // 250 and 2000 items, a ratio of eight.
    const auto [smallTodos, smallQuestion] = messages(250);
    const auto [largeTodos, largeQuestion] = messages(2000);
    // Both questions wait before timing, so every list reply carries both; only the to-do update
    // differs between the two timed runs.
    store.enqueue(PendingApproval{"small-question", smallQuestion, [](const CVReply&) {}, clock.now()});
    store.enqueue(PendingApproval{"large-question", largeQuestion, [](const CVReply&) {}, clock.now()});
    const auto listed = [&](const CVInbound& todos) {
        store.updateSession(todos);
        EXPECT_FALSE(ControlHandler(store, clock).listReply().empty());
    };
    const auto [smallTime, largeTime] = growthTimes([&] { listed(smallTodos); }, [&] { listed(largeTodos); });
    // The larger run may take at most kLinearGrowthLimit times the smaller plus 5 ms.
    EXPECT_LT(largeTime, kLinearGrowthLimit * smallTime + 5.0) << smallTime << " ms against " << largeTime << " ms";
    const auto reply = parseJson(ControlHandler(store, clock).listReply());
    ASSERT_TRUE(reply && reply->is_object());
    EXPECT_EQ((*reply)["pending"].size(), 2u);
    store.cancel("small-question");
    store.cancel("large-question");
}

TEST_F(ControlHandlerTest, ListLeavesOutWhatPassesItsBoundAndCountsIt)
{
    // Each detail is cut to 8 KB; thirty of them pass a bound of 100 KB.
    constexpr std::size_t kBound = 100 * 1024;
    std::vector<SessionActivity> sessions;
    for (int i = 0; i < 30; ++i)
        sessions.push_back(storedSession("s-" + std::to_string(i), std::string(9000, 'x'), clock.now()));
    storeSessions(sessions);
    launch();
    request("1ed074e7-4aa6-412f-95b6-f71b6cae91ae", "s-0", std::string(9000, 'y'));

    // listReply is called directly with the bound instead of through the socket.
    const std::string raw = ControlHandler(delegate->store(), clock).listReply(kBound);
    EXPECT_LE(raw.size(), kBound);
    // Filling stops only when the next entry would not fit, so less than two cut entries' worth of
    // room is left.
    EXPECT_GT(raw.size(), kBound - 2 * 8192) << "filled up to the bound";
    const auto reply = parseJson(raw);
    ASSERT_TRUE(reply && reply->is_object()) << raw.substr(0, 200);
    // The pending request is listed before any session and is never omitted here.
    EXPECT_EQ((*reply)["pending"].size(), 1u) << "pending requests come first";
    const std::size_t listed = (*reply)["sessions"].size();
    EXPECT_GE(listed, 10u);
    ASSERT_TRUE(reply->contains("omitted"));
    EXPECT_EQ((*reply)["omitted"]["pending"], 0);
    // Listed and omitted sessions together account for all thirty stored ones.
    EXPECT_EQ(listed + (*reply)["omitted"]["sessions"].get<std::size_t>(), sessions.size());
}

TEST_F(ControlHandlerTest, AnswersEveryOtherActionWithItsReply)
{
    // Action names are matched exactly: "LIST" and the empty action are unknown.
    EXPECT_EQ(control("LIST"), ControlHandler::kUnknownActionReply);
    EXPECT_EQ(control(""), ControlHandler::kUnknownActionReply);
    // open accepts a number of seconds as its detail.
    EXPECT_EQ(control("open", std::nullopt, "7.5"), kOk);
    // Typing into terminals is not available on this platform yet: the shared seam says so.
    session("sess-1", "claude", "/work/project");
    // "sess" is a prefix of the session sess-1, so the session is found and only the typing is
    // refused.
    EXPECT_EQ(control("send", "sess", "hello"), ControlHandler::kNotInjectableReply);
    EXPECT_EQ(control("model", "sess", "opus"), ControlHandler::kNotInjectableReply);
    EXPECT_EQ(control("interrupt", "sess"), ControlHandler::kNoForegroundReply);
}

TEST_F(ControlHandlerTest, TerminalActionsFindTheirSessionAndReportTheOutcome)
{
    // While terminal lives, each send and key press the handler makes is recorded in it; delivers
    // controls whether they succeed.
    RecordingTerminal terminal;
    // With no session at all, every terminal action says there is no session.
    EXPECT_EQ(control("send", std::nullopt, "hi"), ControlHandler::kNoSessionReply) << "no session at all";
    EXPECT_EQ(control("interrupt"), ControlHandler::kNoSessionReply);
    EXPECT_EQ(control("model"), ControlHandler::kNoSessionReply);

    session("gem-1", "gemini", "/work/other");
    // Advancing the clock makes cla-1 the more recently active session.
    clock.advance(1);
    session("cla-1", "claude", "/work/project");

    // "project" is cla-1's whole folder name, not an id prefix, and still chooses it.
    EXPECT_EQ(control("send", "project", "run the tests"), kOk) << "a whole folder name is a target";
    EXPECT_EQ(control("send", "cla"), ControlHandler::kNoSessionReply) << "no text to send";
    EXPECT_EQ(control("send", "zzz", "x"), ControlHandler::kNoSessionReply);
    // The spaces around opus are dropped: the text sent is "/model opus".
    EXPECT_EQ(control("model", "cla", " opus "), kOk);
    // Without a detail, model sends the bare "/model".
    EXPECT_EQ(control("model", "cla"), kOk);
    EXPECT_EQ(control("model", "gem"), ControlHandler::kNotInjectableReply) << "Gemini CLI has no model command";
    // A model name holding a line break is refused, so nothing after it is typed.
    EXPECT_EQ(control("model", "cla", "opus\nrm -rf ~"), ControlHandler::kNotInjectableReply);
    // Three sends got through: the tests text, "/model opus" and "/model".
    ASSERT_EQ(terminal.sent.size(), 3u);
    EXPECT_EQ(terminal.sent[0].text, "run the tests");
    EXPECT_EQ(terminal.sent[0].sessionId, "cla-1");
    // The send goes to the session's own terminal, not any active tab, and is submitted.
    EXPECT_FALSE(terminal.sent[0].allowActiveTab);
    EXPECT_TRUE(terminal.sent[0].submit);
    EXPECT_EQ(terminal.sent[1].text, "/model opus");
    EXPECT_EQ(terminal.sent[2].text, "/model");

    // A target more than one session fits reaches neither of them.
    session("cla-2", "claude", "/work/project-b");
    // cla-1 and cla-2 both start with "cla", so the reply names both and nothing is sent or
    // pressed.
    const std::string both =
        R"({"ok":false,"error":"ambiguous session","sessions":[{"sessionId":"cla-1"},{"sessionId":"cla-2"}]})";
    for (const char* action : {"send", "model", "interrupt"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(control(action, "cla", "x"), both);
    }
    EXPECT_EQ(control("send", "cla-1", "named"), kOk) << "the whole id names one";
    ASSERT_EQ(terminal.sent.size(), 4u);
    EXPECT_EQ(terminal.sent[3].sessionId, "cla-1");
    // Removing the send just checked keeps the later checks on sent and pressed simple.
    terminal.sent.pop_back();
    EXPECT_TRUE(terminal.pressed.empty());

    // interrupt presses Escape in the gemini session's terminal.
    EXPECT_EQ(control("interrupt", "gem"), kOk);
    ASSERT_EQ(terminal.pressed.size(), 1u);
    EXPECT_EQ(terminal.pressed[0].tmuxKey, "Escape");
    EXPECT_EQ(terminal.pressed[0].keyCode, 53);
    EXPECT_EQ(terminal.pressed[0].purpose, "interrupting the agent");
    EXPECT_EQ(terminal.pressed[0].sessionId, "gem-1");
    // Statistics are written in the background, so waitForWrites comes before reading the day's
    // counts.
    delegate->store().waitForWrites();
    EXPECT_EQ(StatsLog::today(clock.now())["interrupts"], 1);

    // From here the terminal fails: send reports it cannot type and interrupt reports no
    // foreground.
    terminal.delivers = false;
    EXPECT_EQ(control("send", "cla-1", "x"), ControlHandler::kNotInjectableReply);
    EXPECT_EQ(control("interrupt", "cla-1"), ControlHandler::kNoForegroundReply);
    delegate->store().waitForWrites();
    EXPECT_EQ(StatsLog::today(clock.now())["interrupts"], 1) << "a failed interrupt is not counted";
}

// Anything but a whole finite decimal number, signs and exponents allowed, falls back to 20
// seconds.
TEST(ControlHandlerOpenSeconds, ReadsAWholeFiniteDecimalNumber)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> detail;
        double expected;
    };
    const std::vector<Case> cases = {
        {"missing", std::nullopt, 20},
        {"empty", "", 20},
        {"fraction", "7.5", 7.5},
        {"zero", "0", 0},
        {"negative", "-3", -3},
        {"plus sign", "+4", 4},
        {"exponent", "1e1", 10},
        {"trailing text", "7s", 20},
        {"leading blank", " 7", 20},
        {"trailing blank", "7 ", 20},
        {"two signs", "+-4", 20},
        {"nan", "nan", 20},
        {"inf", "inf", 20},
        {"infinity", "-infinity", 20},
        {"too large", "1e400", 20},
        {"hexadecimal", "0x10", 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlHandler::openSeconds(c.detail), c.expected);
    }
}

TEST_F(ControlHandlerTest, ApproveAndDenyOnTheSocketThreadRecordWhatTheGuiThreadWould)
{
    // The user's approval hook shows what it was told.
    const fs::path told = home.path() / "told.log";
    fs::create_directories(CVPaths::home() / "hooks");
    const fs::path script = CVPaths::home() / "hooks" / "on-approval.sh";
    // The hook script appends its first argument to told.log, one line per decision.
    ASSERT_TRUE(writeFileAtomic(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + told.string() + "'\n", 0700));
    const auto toldLines = [&] {
        std::vector<std::string> lines;
        std::istringstream text(readFile(told).value_or(""));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    };

    struct Case
    {
        const char* name;
        std::vector<std::string> queue; // sessions of r0, r1, …
        const char* action;
        std::optional<std::string> target;
        std::string decided;
        CVDecision decision;
    };
    const std::vector<Case> cases = {
        {"approve with a session prefix", {"xyz-1", "abc-2"}, "approve", "abc", "r1", CVDecision::allow},
        {"deny without a session", {"xyz-1", "abc-2"}, "deny", std::nullopt, "r0", CVDecision::deny},
        {"approve with the whole session id", {"abc-2", "abc-2"}, "approve", "abc-2", "r0", CVDecision::allow},
    };
    // What a decision left behind: the client's answer, the hooks' answers, the queue, the
    // timeline's new records, the day's counts and what the user's approval hook was told.
    struct Outcome
    {
        std::optional<std::string> answer;
        std::map<std::string, std::vector<CVDecision>> hooks;
        std::vector<std::string> pending;
        std::vector<std::string> recorded;
        std::int64_t approved = 0;
        std::int64_t denied = 0;
        std::vector<std::string> userHook;
    };
    // Waits for background writes first, so the count includes the decision just taken; a missing
    // name counts as zero.
    const auto count = [&](const char* name) {
        delegate->store().waitForWrites();
        const auto today = StatsLog::today(clock.now());
        const auto found = today.find(name);
        return found == today.end() ? std::int64_t{0} : found->second;
    };
    // Decides one case either on the socket's thread or through handleControl on the GUI thread,
    // and collects everything the decision left behind as differences from before.
    const auto decide = [&](const Case& c, bool onTheSocketThread) {
        HookAnswers hooks;
        for (std::size_t i = 0; i < c.queue.size(); ++i)
            waitingRequest("r" + std::to_string(i), c.queue[i], hooks);
        const std::size_t recordsBefore = delegate->store().timeline().entries().size();
        const std::int64_t approvedBefore = count("approved");
        const std::int64_t deniedBefore = count("denied");
        const std::size_t toldBefore = toldLines().size();

        Outcome outcome;
        if (onTheSocketThread) {
            outcome.answer = controlWhileTheGuiThreadWaits(c.action, c.target);
        } else {
            // The road every control message took before: the handler, on the GUI thread.
            auto message = CVInbound::make(CVMessageType::control, "cli", c.action);
            message.sessionId = c.target;
            // The reply callback runs with the answer; by settle() it has been stored in outcome.
            delegate->handleControl(message, [&](const std::string& reply) { outcome.answer = reply; });
        }
        settle();
        outcome.hooks = hooks.all();
        outcome.pending = pendingIDs();
        const auto& entries = delegate->store().timeline().entries();
        for (std::size_t i = recordsBefore; i < entries.size(); ++i)
            outcome.recorded.push_back(entries[i].sessionID() + ": " + entries[i].title() + " ("
                                       + entries[i].outcome().value_or("") + ")");
        outcome.approved = count("approved") - approvedBefore;
        outcome.denied = count("denied") - deniedBefore;
        // Exactly one new hook line is expected, from the decided request.
        EXPECT_TRUE(spinUntil([&] { return toldLines().size() == toldBefore + 1; }));
        const auto lines = toldLines();
        outcome.userHook.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(toldBefore, lines.size())),
                                lines.end());
        // Allowing the rest empties the queue, and each allowed request adds a hook line: for a
        // queue of two, one from the decision and one here, so toldBefore + 2.
        delegate->store().approveAll(testRoad(), std::nullopt);
        EXPECT_TRUE(spinUntil([&] { return toldLines().size() == toldBefore + c.queue.size(); }));
        return outcome;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fast run goes first; decide() always ends with an empty queue, so the old run starts
        // from the same state.
        const Outcome fast = decide(c, true);
        const Outcome old = decide(c, false);
        EXPECT_EQ(fast.answer, old.answer);
        EXPECT_EQ(fast.hooks, old.hooks);
        EXPECT_EQ(fast.pending, old.pending);
        EXPECT_EQ(fast.recorded, old.recorded);
        EXPECT_EQ(fast.approved, old.approved);
        EXPECT_EQ(fast.denied, old.denied);
        EXPECT_EQ(fast.userHook, old.userHook);
        EXPECT_EQ(fast.answer, kOk);
        // Only the chosen request's hook got an answer, and only one.
        EXPECT_EQ(fast.hooks, (std::map<std::string, std::vector<CVDecision>>{{c.decided, {c.decision}}}));
        EXPECT_EQ(fast.pending.size(), c.queue.size() - 1);
        ASSERT_EQ(fast.recorded.size(), 1u);
        EXPECT_NE(fast.recorded[0].find(c.decision == CVDecision::allow ? "Allowed once" : "Approval denied"),
                  std::string::npos);
        EXPECT_EQ(fast.approved + fast.denied, 1);
        ASSERT_EQ(fast.userHook.size(), 1u);
        // The user's hook line contains the decision's raw value.
        EXPECT_NE(fast.userHook[0].find(std::string(rawValue(c.decision))), std::string::npos);
    }
}

TEST_F(ControlHandlerTest, APanelDecisionAndASocketApproveRacingForOneRequestDecideItOnce)
{
    HookAnswers hooks;
    int socketWon = 0;
    int panelWon = 0;
    // A hundred rounds, and then more until each side has won one: how long the socket's road
    // takes depends on the machine's load, so the delay widens until the socket wins, or falls
    // to nothing if the panel never has.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Rounds 0 to 99 delay the click by round × 60 µs, up to 5940 µs; beyond that, while the
    // socket has never won, the delay grows 1.5 times plus 100 µs, so 5940 becomes 9010, and once
    // it has won, the delay is zero.
    std::chrono::microseconds delay{0};
    for (int round = 0;
         round < 100 || ((socketWon == 0 || panelWon == 0) && std::chrono::steady_clock::now() < deadline);
         ++round) {
        SCOPED_TRACE(round);
        if (round < 100)
            delay = std::chrono::microseconds(round * 60);
        else if (socketWon == 0)
            delay = delay * 3 / 2 + std::chrono::microseconds(100);
        else
            delay = std::chrono::microseconds(0);
        const std::string id = "race-" + std::to_string(round);
        const std::string session = "session-" + std::to_string(round);
        waitingRequest(id, session, hooks);
        // A copy of the request as the panel shows it; the panel's click resolves this copy.
        const PendingApproval shown = delegate->store().pending().back();

        std::atomic<bool> started{false};
        std::atomic<bool> answered{false};
        std::optional<std::string> answer;
        // Joined however the round ends.
        std::jthread client([&] {
            auto message = CVInbound::make(CVMessageType::control, "cli", "approve");
            message.sessionId = session;
            // Set just before the send starts, so the delay is measured from about the moment the
            // client begins.
            started = true;
            answer = IPCClient::sendControl(message, socketPath(), static_cast<double>(kHung.count()));
            answered = true;
        });
        while (!started)
            std::this_thread::yield();
        // The panel's click comes later each round: first before the command reaches the socket,
        // last after the socket's thread has answered it.
        const auto clickAt = std::chrono::steady_clock::now() + delay;
        // Sleeping would overshoot short delays, so the thread sleeps to 1 ms before the click and
        // spins the rest.
        if (delay > 2ms)
            std::this_thread::sleep_until(clickAt - 1ms);
        while (std::chrono::steady_clock::now() < clickAt) {
        }
        // The panel's click denies; the socket's command approves, so the hook's single answer
        // shows which side won.
        delegate->store().resolve(testRoad(), shown, CVDecision::deny);
        // The client gets a reply in either outcome, so waiting for it cannot hang past kHung plus
        // ten seconds.
        ASSERT_TRUE(spinUntil([&] { return answered.load(); }, kHung + 10s));
        client.join();
        settle();

        const auto got = hooks.of(id);
        ASSERT_EQ(got.size(), 1u) << "the hook is answered exactly once";
        std::vector<std::string> decisions;
        for (const auto& entry : delegate->store().timeline().entries(session)) {
            if (entry.kind() == ActivityTimelineEntry::Kind::approvalDecision)
                decisions.push_back(entry.title());
        }
        // An allow means the socket won: its reply is kOk and the timeline holds one "Allowed
        // once"; otherwise the socket found nothing pending.
        if (got[0] == CVDecision::allow) {
            ++socketWon;
            EXPECT_EQ(answer, kOk);
            EXPECT_EQ(decisions, std::vector<std::string>{"Allowed once"});
        } else {
            ++panelWon;
            EXPECT_EQ(answer, ControlHandler::kNoPendingReply);
            EXPECT_EQ(decisions, std::vector<std::string>{"Approval denied"});
        }
        EXPECT_TRUE(pendingIDs().empty());
    }
    // Both sides won some rounds, or the race was never run.
    EXPECT_GT(socketWon, 0);
    EXPECT_GT(panelWon, 0);
    delegate->store().waitForWrites();
    const auto today = StatsLog::today(clock.now());
    // The day's approved and denied counts equal the wins, so no round was counted twice.
    EXPECT_EQ(today.count("approved") ? today.at("approved") : 0, socketWon);
    EXPECT_EQ(today.count("denied") ? today.at("denied") : 0, panelWon);
}

// In each of these conditions the socket's thread must leave the message to the GUI thread, which
// answers as it always has.
TEST_F(ControlHandlerTest, WhatTheGuiThreadWouldNotDecideAtOnceIsAnsweredThereAsBefore)
{
    struct Case
    {
        const char* name;
        std::function<void(bool on)> turn;
        const char* action;
        std::optional<std::string> target;
        std::string answer;
        std::vector<CVDecision> hookGot;
    };
    const std::vector<Case> cases = {
        {"privacy hold",
         [this](bool on) { delegate->store().setPrivacyHold(on); },
         "approve",
         "abc",
         ControlHandler::kDecisionsOffReply,
         {}},
        {"screen locked",
         [this](bool on) { delegate->decisions().setScreenLocked(on); },
         "deny",
         std::nullopt,
         ControlHandler::kDecisionsOffReply,
         {}},
        {"an undo window", [](bool on) { CVSettings::undoSeconds.set(on ? 5 : 0); }, "approve", "abc", kOk, {}},
        {"no request of that session", [](bool) {}, "approve", "zzz", ControlHandler::kNoPendingReply, {}},
    };
    HookAnswers hooks;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "r" + std::to_string(round++);
        waitingRequest(id, "abc-" + id, hooks);
        c.turn(true);
        EXPECT_EQ(control(c.action, c.target), c.answer);
        EXPECT_EQ(hooks.of(id), c.hookGot);
        c.turn(false);

        // Once the condition ends, the socket's thread decides again.
        const std::string next = "r" + std::to_string(round++);
        waitingRequest(next, "next-" + next, hooks);
        EXPECT_EQ(controlWhileTheGuiThreadWaits("approve", "next-" + next), kOk);
        EXPECT_EQ(hooks.of(next), std::vector<CVDecision>{CVDecision::allow});
        settle();
        // Allowing what remains, the first request of a case included, leaves the queue empty for
        // the next case.
        delegate->store().approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ControlHandlerTest, AHeldRequestIsNotTheSocketThreadsToDecideUntilUndoPutsItBack)
{
    HookAnswers hooks;
    // A five-second undo window; the manual clock stands still until the end.
    CVSettings::undoSeconds.set(5);
    waitingRequest("r0", "abc-1", hooks);
    // The deny is held: r0 leaves the queue but its hook is not answered.
    EXPECT_EQ(control("deny", "abc"), kOk);
    // Decisions are taken at once again while the held one's window still runs.
    CVSettings::undoSeconds.set(0);
    // The held request is not pending, so with the window now off the socket's thread finds
    // nothing to approve.
    EXPECT_EQ(control("approve", "abc"), ControlHandler::kNoPendingReply);
    EXPECT_TRUE(hooks.of("r0").empty());

    // undoLast returns r0 to the queue, where the socket's thread may decide it.
    delegate->store().undoLast();
    EXPECT_EQ(controlWhileTheGuiThreadWaits("approve", "abc"), kOk);
    EXPECT_EQ(hooks.of("r0"), std::vector<CVDecision>{CVDecision::allow});
    settle();
    EXPECT_TRUE(pendingIDs().empty());
    std::vector<std::string> titles;
    for (const auto& entry : delegate->store().timeline().entries("abc-1"))
        titles.push_back(entry.title());
    // The timeline keeps the whole path: asked, held, withdrawn and finally allowed.
    EXPECT_EQ(titles,
              (std::vector<std::string>{
                  "Approval requested", "Decision held for undo", "Decision withdrawn", "Allowed once"}));
    // Ten seconds passes the five-second window, yet the withdrawn deny is never sent; the hook's
    // only answer stays the allow.
    clock.advance(10);
    EXPECT_EQ(hooks.of("r0"), std::vector<CVDecision>{CVDecision::allow}) << "the withdrawn decision stays unsent";
}
