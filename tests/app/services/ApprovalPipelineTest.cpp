/*
 * Drives the EventStore's approval queue through its public calls, using a manual clock, a
 * recording sound sink and a temporary home. Each test checks what a request ends with: the
 * replies its callback collected, the titles in its session's timeline, the daily stats counters
 * and the files under the home. Requests built by request() are enqueued, then resolved, answered,
 * cancelled, approved in bulk or flushed for quit. Tests that need a clean slate per case destroy
 * the store before replacing the home folder, because its file threads read that folder. Policies
 * count only once the store has read policies.json, which writePolicies waits for.
 */
#include "app/prefs/CVSettings.h"
#include "app/services/ControlDesk.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/EventStore.h"
#include "app/services/StoreBridge.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/policy/PermissionRules.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"
#include "core/records/SessionArchive.h"
#include "core/records/SessionKey.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Every reply a request received, so a test sees double answers.
struct Replies
{
    // Collected in arrival order; tests check the size to catch a request answered twice or not at
    // all.
    std::vector<CVReply> received;
    std::function<void(const CVReply&)> callback()
    {
        // The callback keeps a raw this, so a Replies must outlive the request holding it and any
        // store that may still answer it.
        return [this](const CVReply& r) { received.push_back(r); };
    }
};

// This thread's time on a CPU and time standing ready while no CPU was free for it, from the
// scheduler's own accounting.
struct ThreadTimes
{
    // Both values are in nanoseconds, taken from the first two fields of the Linux schedstat file.
    // The caller divides their sum by 1e6 to get milliseconds.
    std::int64_t running = 0;
    std::int64_t waiting = 0;
};

ThreadTimes threadTimes()
{
    ThreadTimes times;
    // If the file cannot be read, both values stay 0, and the whole wall time of the measured call
    // then counts as blocked.
    std::ifstream("/proc/thread-self/schedstat") >> times.running >> times.waiting;
    return times;
}

class ApprovalPipelineTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The data folder is made before the store is built, so files written under
        // CVPaths::data(), such as the one writePolicies writes, have a parent.
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        makeStore(options);
    }

    PendingApproval request(const std::string& id,
                            const std::optional<std::string>& session,
                            const std::string& tool,
                            const std::string& detail,
                            Replies& replies)
    {
        // Every request comes from cwd /work/app, so a policy with prefix /work applies to it and
        // one with prefix /strict does not. The enqueue time is the manual clock's now.
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = session;
        m.tool = tool;
        m.detail = detail;
        m.cwd = "/work/app";
        return PendingApproval{id, m, replies.callback(), clock.now()};
    }

    // Rules are written on the store's writer and the decision recorded after: waits for both.
    void settleRuleWrites() const
    {
        store->waitForWrites();
        QCoreApplication::processEvents();
    }

    std::vector<std::string> titles(const std::string& session) const
    {
        std::vector<std::string> out;
        // Entries for one session key in timeline order. A request with a host is filed under a
        // rekeyed session, as ARuleNotWrittenIsSaidAndLogged shows.
        for (const auto& e : store->timeline().entries(session))
            out.push_back(e.title());
        return out;
    }

    std::int64_t counter(const std::string& name) const
    {
        // Waits for the writer first, so counts it still holds are included. A counter not seen
        // today reads as 0, and the day comes from the manual clock, not the wall clock.
        store->waitForWrites();
        const auto today = StatsLog::today(clock.now());
        const auto it = today.find(name);
        return it == today.end() ? 0 : it->second;
    }

    // The store reads the folder policies off the GUI thread: decisions wait for nothing, and a
    // test waits here until they are read.
    void makeStore(const EventStore::Options& options)
    {
        store = std::make_unique<EventStore>(clock, options);
        // Returns once the store's first read of the folder policies has finished, so no test
        // decides while they are still unknown.
        ASSERT_TRUE(spinUntil([this] { return store->folderPolicies().known(); }));
    }

    // The new policies take effect once the store has seen the file change and read it.
    void writePolicies(const std::string& json)
    {
        std::ofstream(CVPaths::data() / "policies.json") << json;
        // The same text, parsed here, is the expected list. The wait ends only when the store's
        // policies equal it, which a read of the old file cannot satisfy. Text that does not parse
        // fails before any wait.
        const auto written = parseJsonAs<std::vector<Policy>>(json);
        ASSERT_TRUE(written);
        ASSERT_TRUE(spinUntil([&] { return store->folderPolicies().policies() == *written; }));
    }

    // Declared before store so that it outlives the store, since members are destroyed in reverse
    // order and the store's file threads look up this home folder. The store is also built from
    // clock, which is declared before it.
    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
};

} // namespace

TEST_F(ApprovalPipelineTest, RulesApplyInOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(ApprovalPipelineTest&)> setUp;
        std::string tool;
        std::string detail;
        std::optional<CVDecision> answer; // absent: queued
        std::string title;
        std::string counterName;
        bool chime;
    };
    // The cases run top to bottom, each on a fresh store. A yoloUntil of now+60 allows, but a
    // yoloUntil equal to now queues. A minimum risk of high defers a Read, while an unknown level
    // such as extreme defers nothing. The safe list is off unless enabled and applies only to
    // Bash, and a /work policy with safeList false turns it off even when that policy allows
    // bypass. A timed bypass allows even under a policy that forbids everything, and a privacy
    // hold queues without the tone.
    const Case cases[] = {
        {"queued by default", nullptr, "Bash", "git status", std::nullopt, "", "", true},
        {"timed bypass",
         [](auto& t) { CVSettings::d().set("yoloUntil", t.clock.now() + 60); },
         "Bash",
         "rm -rf build",
         CVDecision::allow,
         "Allowed by timed bypass",
         "yolo",
         false},
        {"timed bypass ends at its second",
         [](auto& t) { CVSettings::d().set("yoloUntil", t.clock.now()); },
         "Bash",
         "rm -rf build",
         std::nullopt,
         "",
         "",
         true},
        {"below the minimum risk",
         [](auto&) { CVSettings::d().set("notchMinRisk", QString("high")); },
         "Read",
         "notes.txt",
         CVDecision::ask,
         "Deferred to terminal",
         "deferredToTerminal",
         false},
        {"unknown minimum defers nothing",
         [](auto&) { CVSettings::d().set("notchMinRisk", QString("extreme")); },
         "Read",
         "notes.txt",
         std::nullopt,
         "",
         "",
         true},
        {"safe list",
         [](auto&) { CVSettings::d().set("safeListEnabled", true); },
         "Bash",
         "git status",
         CVDecision::allow,
         "Allowed by safe list",
         "autoApproved",
         false},
        {"safe list off by default", nullptr, "Bash", "git status", std::nullopt, "", "", true},
        {"safe list only for Bash",
         [](auto&) { CVSettings::d().set("safeListEnabled", true); },
         "Edit",
         "git status",
         std::nullopt,
         "",
         "",
         true},
        {"safe list switched off by the folder's policy",
         [](auto& t) {
             CVSettings::d().set("safeListEnabled", true);
             // Waits for the store to read the policy, so it is in force before the case enqueues
             // its request.
             t.writePolicies(R"([{"prefix":"/work","safeList":false,"bypass":true,"alwaysAllow":true}])");
         },
         "Bash",
         "git status",
         std::nullopt,
         "",
         "",
         true},
        {"timed bypass ignores the policy",
         [](auto& t) {
             t.writePolicies(R"([{"prefix":"/work","safeList":false,"bypass":false,"alwaysAllow":false}])");
             CVSettings::d().set("yoloUntil", t.clock.now() + 60);
         },
         "Bash",
         "git push",
         CVDecision::allow,
         "Allowed by timed bypass",
         "yolo",
         false},
        {"privacy hold queues silently",
         [](auto& t) { t.store->setPrivacyHold(true); },
         "Bash",
         "make",
         std::nullopt,
         "",
         "",
         false},
    };
    // Gives each case its own session id: s0, s1 and so on.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty settings, files and store. The store before goes first:
        // its reads on the file threads look up the home folder, which the case then changes.
        store.reset();
        TempHome caseHome;
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        makeStore(options);
        // Cleared after the new store is built and before setUp runs, so only this case's tone is
        // judged.
        sound.played.clear();
        if (c.setUp)
            c.setUp(*this);
        Replies replies;
        const std::string session = "s" + std::to_string(n++);
        // Every case enqueues id R; the fresh store means no earlier R is left to collide with it.
        store->enqueue(request("R", session, c.tool, c.detail, replies));
        const auto seen = titles(session);
        ASSERT_FALSE(seen.empty());
        // An automatic decision records the request first, so an auto-decided case has two titles
        // and a queued case has one.
        EXPECT_EQ(seen.front(), "Approval requested");
        if (c.answer) {
            ASSERT_EQ(replies.received.size(), 1u);
            EXPECT_EQ(replies.received[0].decision, *c.answer);
            // A decided request leaves the queue at once, so nothing waits for an undo window
            // here.
            EXPECT_TRUE(store->pending().empty());
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[1], c.title);
            EXPECT_EQ(counter(c.counterName), 1);
        } else {
            EXPECT_TRUE(replies.received.empty());
            EXPECT_EQ(store->pending().size(), 1u);
            EXPECT_EQ(seen.size(), 1u);
        }
        // With chime false, this check passes for any list other than exactly one permission tone,
        // an empty one included.
        EXPECT_EQ(sound.played == std::vector<CVSound>{CVSound::permission}, c.chime);
        // Destroyed inside the iteration because caseHome is destroyed at its end, and the store
        // has to go first.
        store.reset();
    }
}

TEST_F(ApprovalPipelineTest, SessionBypassBeatsEveryOtherRuleAndCountsNothing)
{
    Replies first;
    store->enqueue(request("R1", "s", "Bash", "make", first));
    // The bypass answer reaches the callback at once and marks session s as bypassed.
    store->resolve(testRoad(), store->pending()[0], CVDecision::bypass);
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0].decision, CVDecision::bypass);
    EXPECT_TRUE(store->bypassedSessions().count("s"));
    // Taken after the bypass, so the later check sees only what the automatic allow adds.
    const auto approvedBefore = counter("approved");

    // A Read with a minimum risk of high would be deferred to the terminal. Session bypass is
    // checked first and allows it instead, counting neither approved nor deferredToTerminal.
    CVSettings::d().set("notchMinRisk", QString("high"));
    Replies second;
    store->enqueue(request("R2", "s", "Read", "x", second));
    ASSERT_EQ(second.received.size(), 1u);
    EXPECT_EQ(second.received[0].decision, CVDecision::allow);
    EXPECT_EQ(titles("s").back(), "Allowed by session bypass");
    EXPECT_EQ(counter("approved"), approvedBefore);
    EXPECT_EQ(counter("deferredToTerminal"), 0);

    // Ending the session clears its bypass. The lambda builds the notify message in one
    // expression.
    store->updateSession([] {
        auto end = CVInbound::make(CVMessageType::notify, "claude", "SessionEnd");
        end.sessionId = "s";
        return end;
    }());
    EXPECT_FALSE(store->bypassedSessions().count("s"));
}

TEST_F(ApprovalPipelineTest, UndoWindowHoldsWithdrawsAndCommitsOnce)
{
    CVSettings::d().set("undoSeconds", 3);
    Replies older, newer;
    store->enqueue(request("OLD", "s", "Bash", "a", older));
    store->enqueue(request("NEW", "s", "Bash", "b", newer));
    // NEW is held for 3 seconds from t=0 instead of being sent, and the undo slot names it.
    store->resolve(testRoad(), store->pending()[1], CVDecision::allow);
    EXPECT_TRUE(newer.received.empty());
    ASSERT_TRUE(store->undo());
    EXPECT_EQ(store->undo()->approval.id, "NEW");

    // Withdrawn at t=1: NEW goes back to pending ahead of OLD, and its window is dropped, so
    // advancing to t=6 sends nothing.
    clock.advance(1);
    store->undoLast();
    EXPECT_FALSE(store->undo());
    ASSERT_EQ(store->pending().size(), 2u);
    EXPECT_EQ(store->pending()[0].id, "NEW") << "a withdrawn decision goes back to the head";
    clock.advance(5);
    EXPECT_TRUE(newer.received.empty()) << "the withdrawn window never commits";

    // Two decisions inside one window: each commits once, when its own window ends.
    store->resolve(testRoad(), store->pending()[0], CVDecision::deny);
    clock.advance(1);
    store->resolve(testRoad(), store->pending()[0], CVDecision::allow);
    EXPECT_EQ(store->undo()->approval.id, "OLD");
    // NEW, denied at t=6, ends at 9, and OLD, allowed at t=7, ends at 10. Advancing to t=9.1
    // commits only NEW, and the slot still names OLD, the newest decision held.
    clock.advance(2.1);
    ASSERT_EQ(newer.received.size(), 1u);
    EXPECT_EQ(newer.received[0].decision, CVDecision::deny);
    ASSERT_TRUE(store->undo()) << "the first window's end leaves the newer held decision";
    EXPECT_EQ(store->undo()->approval.id, "OLD");
    // At t=10.1 OLD's window ends: allow is sent and the slot is empty. Ten more seconds send
    // nothing again.
    clock.advance(1);
    ASSERT_EQ(older.received.size(), 1u);
    EXPECT_EQ(older.received[0].decision, CVDecision::allow);
    EXPECT_FALSE(store->undo());
    clock.advance(10);
    EXPECT_EQ(newer.received.size(), 1u);
    EXPECT_EQ(older.received.size(), 1u);
}

TEST_F(ApprovalPipelineTest, ReplacedHeldDecisionStaysReachable)
{
    CVSettings::d().set("undoSeconds", 5);
    Replies a, b, c;
    // Three requests in three sessions. Each resolve takes the head of the queue, so pending()[0]
    // is A, then B, then C.
    store->enqueue(request("A", "s1", "Bash", "a", a));
    store->enqueue(request("B", "s2", "Bash", "b", b));
    store->enqueue(request("C", "s3", "Bash", "c", c));
    store->resolve(testRoad(), store->pending()[0], CVDecision::allow); // A held
    store->resolve(testRoad(), store->pending()[0], CVDecision::allow); // B held, replaces A in the undo slot
    store->resolve(testRoad(), store->pending()[0], CVDecision::deny);  // C held

    // The connection of A closes: no reply ever, one "Request closed".
    store->cancel("A");
    // B's session moves on: answered "ask", never its held allow.
    auto stop = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    stop.sessionId = "s2";
    store->updateSession(stop);
    ASSERT_EQ(b.received.size(), 1u);
    EXPECT_EQ(b.received[0].decision, CVDecision::ask);
    // Quit commits what is still held.
    store->flushForShutdown();
    ASSERT_EQ(c.received.size(), 1u);
    EXPECT_EQ(c.received[0].decision, CVDecision::deny);
    // Ten seconds is past the 5-second window, yet nothing is sent twice and A never hears a
    // reply.
    clock.advance(10);
    EXPECT_TRUE(a.received.empty());
    EXPECT_EQ(b.received.size(), 1u);
    EXPECT_EQ(c.received.size(), 1u);
    const auto closed = titles("s1");
    EXPECT_EQ(std::count(closed.begin(), closed.end(), "Request closed"), 1);
}

TEST_F(ApprovalPipelineTest, StaleOrRepeatedDecisionsHaveNoEffect)
{
    Replies replies;
    store->enqueue(request("R", "s", "Bash", "rm -rf /tmp/x", replies));
    // Copied before resolving, so the later calls carry a card the store has already settled.
    const PendingApproval card = store->pending()[0];
    store->resolve(testRoad(), card, CVDecision::alwaysAllow);
    const auto approved = counter("approved");
    // Neither a second decision nor an answer on the settled card changes anything: one reply, no
    // session bypass, and the approved counter unchanged.
    store->resolve(testRoad(), card, CVDecision::bypass);
    store->answer(testRoad(), card, {"late"});
    EXPECT_EQ(replies.received.size(), 1u);
    EXPECT_FALSE(store->bypassedSessions().count("s"));
    EXPECT_EQ(counter("approved"), approved);

    Replies unknown;
    store->cancel("nobody");
    EXPECT_TRUE(unknown.received.empty());
}

TEST_F(ApprovalPipelineTest, CommitWritesRulesOnlyWhereAllowed)
{
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    // The theme key checks that writing the rule keeps the keys it does not touch.
    std::ofstream(settings) << R"({"permissions":{"allow":[]},"theme":"dark"})";

    Replies local;
    store->enqueue(request("L", "s", "Bash", "npm test", local));
    store->resolve(testRoad(), store->pending()[0], CVDecision::alwaysAllow);
    EXPECT_EQ(local.received.at(0).decision, CVDecision::alwaysAllow);
    settleRuleWrites();
    auto json = parseJson(*readFile(settings));
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["permissions"]["allow"].size(), 1u);
    EXPECT_EQ((*json)["theme"], "dark");
    EXPECT_EQ(titles("s").back(), "Allowed with persistent rule");

    Replies remote;
    auto fromTunnel = request("H", "r", "Bash", "cargo build", remote);
    // Setting host marks the request as coming from a remote session.
    fromTunnel.inbound.host = "build-box";
    store->enqueue(fromTunnel);
    store->resolve(testRoad(), store->pending()[0], CVDecision::alwaysAllow);
    EXPECT_EQ(remote.received.at(0).decision, CVDecision::alwaysAllow);
    settleRuleWrites();
    EXPECT_EQ((*parseJson(*readFile(settings)))["permissions"]["allow"].size(), 1u)
        << "a remote session writes no rule";

    // This policy forbids bypass and always-allow under /work. The bypass choice still reaches the
    // agent, but it does not mark the session.
    writePolicies(R"([{"prefix":"/work","safeList":true,"bypass":false,"alwaysAllow":false}])");
    Replies strict;
    store->enqueue(request("S", "strict", "Bash", "make", strict));
    store->resolve(testRoad(), store->pending()[0], CVDecision::bypass);
    EXPECT_EQ(strict.received.at(0).decision, CVDecision::bypass);
    EXPECT_FALSE(store->bypassedSessions().count("strict"));
    Replies again;
    store->enqueue(request("S2", "strict", "Bash", "make", again));
    EXPECT_TRUE(again.received.empty()) << "the session was not put into bypass";
}

TEST_F(ApprovalPipelineTest, ACutTextIsNeverApprovedUnseen)
{
    struct Rule
    {
        const char* name;
        std::function<void(ApprovalPipelineTest&)> setUp;
        std::string title;
    };
    const Rule rules[] = {
        {"session bypass",
         [](auto& t) {
             Replies first;
             t.store->enqueue(t.request("B", "s", "Bash", "make", first));
             t.store->resolve(testRoad(), t.store->pending()[0], CVDecision::bypass);
         },
         "Allowed by session bypass"},
        {"timed bypass",
         [](auto& t) { CVSettings::d().set("yoloUntil", t.clock.now() + 60); },
         "Allowed by timed bypass"},
        {"safe list", [](auto&) { CVSettings::d().set("safeListEnabled", true); }, "Allowed by safe list"},
    };
    // A text the sender cut, and one longer than any card shows: neither was seen whole.
    struct Cut
    {
        const char* name;
        std::function<void(CVInbound&)> apply;
    };
    // It starts as git status, which the safe list allows, and grows two characters at a time
    // until it passes kShownCharacters, ending at most two characters over.
    std::string longCommand = "git status";
    while (longCommand.size() <= kShownCharacters)
        longCommand += " a";
    const Cut cuts[] = {
        {"whole", nullptr},
        {"with cut detail", [](CVInbound& m) { m.cutFields = std::vector<std::string>{"detail"}; }},
        {"with cut tool", [](CVInbound& m) { m.cutFields = std::vector<std::string>{"tool"}; }},
        {"longer than shown", [&](CVInbound& m) { m.detail = longCommand; }},
        {"with many lines", [](CVInbound& m) { *m.detail += std::string(kShownLines, '\n'); }},
    };
    // Three rules times five texts gives 15 cases, each on a fresh store and home.
    for (const auto& rule : rules) {
        for (const auto& cut : cuts) {
            SCOPED_TRACE(std::string(rule.name) + " " + cut.name);
            // The store before goes before the home folder changes (see RulesApplyInOrder).
            store.reset();
            TempHome caseHome;
            fs::create_directories(CVPaths::data());
            auto options = EventStore::Options::standard();
            options.startTimers = false;
            makeStore(options);
            // Runs before the tone is cleared, because the session-bypass setup enqueues a request
            // of its own in session s.
            rule.setUp(*this);
            sound.played.clear();
            // Titles already in s from the setup are skipped, so only this request's entries are
            // compared.
            const auto before = titles("s").size();

            Replies replies;
            auto approval = request("R", "s", "Bash", "git status", replies);
            if (cut.apply)
                cut.apply(approval.inbound);
            // Kept unchanged, to compare with what the store holds after enqueue.
            const CVInbound sent = approval.inbound;
            store->enqueue(approval);
            const auto seen = titles("s");
            ASSERT_GT(seen.size(), before);
            const std::vector<std::string> added(seen.begin() + static_cast<std::ptrdiff_t>(before), seen.end());
            // Only the whole text is decided automatically. Every cut one waits with the tone,
            // whatever rule is on.
            if (!cut.apply) {
                EXPECT_EQ(replies.received.size(), 1u);
                EXPECT_EQ(added, (std::vector<std::string>{"Approval requested", rule.title}));
            } else {
                EXPECT_TRUE(replies.received.empty());
                EXPECT_EQ(added, std::vector<std::string>{"Approval requested"});
                EXPECT_EQ(sound.played, std::vector<CVSound>{CVSound::permission});
                EXPECT_EQ(store->pending().size(), 1u);
                if (!store->pending().empty()) {
                    const PendingApproval& queued = store->pending()[0];
                    // The test accepts either outcome: the message kept exactly as sent, or
                    // shortened with detail named in shortened and its detail cut to shownPrefix
                    // of the sent one.
                    if (queued.shortened.empty()) {
                        EXPECT_EQ(queued.inbound, sent) << "the card can say so";
                    } else {
                        // Kept only as far as any card shows it, and named so the card says so.
                        EXPECT_EQ(queued.shortened, std::vector<std::string>{"detail"});
                        EXPECT_EQ(queued.inbound.detail, std::string(shownPrefix(*sent.detail)));
                    }
                }
            }
            store.reset();
        }
    }
}

TEST_F(ApprovalPipelineTest, BypassChosenOnATextNotShownWholeAllowsOnlyOnce)
{
    std::string longCommand = "make";
    // Grown past kShownBytes, so the command is not shown whole on any card.
    while (longCommand.size() <= kShownBytes)
        longCommand += " target";
    Replies first;
    store->enqueue(request("L", "s", "Bash", longCommand, first));
    ASSERT_EQ(store->pending().size(), 1u);
    store->resolve(testRoad(), store->pending()[0], CVDecision::bypass);
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0].decision, CVDecision::bypass) << "the user's answer reaches the agent";
    // The bypass answer is passed on, but it does not put the session into bypass.
    EXPECT_FALSE(store->bypassedSessions().count("s"));
    EXPECT_EQ(titles("s").back(), "Allowed once, bypass not set");

    Replies next;
    store->enqueue(request("N", "s", "Bash", "make", next));
    EXPECT_TRUE(next.received.empty()) << "the session was not put into bypass";
}

TEST_F(ApprovalPipelineTest, DecisionsFollowThePoliciesAsLastReadNotTheFileAtThatMoment)
{
    // The last policy read forbids bypass under /work.
    writePolicies(R"([{"prefix":"/work","safeList":true,"bypass":false,"alwaysAllow":true}])");
    // The file now allows bypass, but nobody has read it yet: a decision must not read it either.
    const fs::path file = CVPaths::data() / "policies.json";
    std::ofstream(file) << "[]";
    // Seen as changed even where the clock of the file system is coarse.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    // No event is handled between the write and the decision, so the change cannot have been
    // read yet.
    Replies first;
    store->enqueue(request("A", "held", "Bash", "make", first));
    store->resolve(testRoad(), store->pending()[0], CVDecision::bypass);
    EXPECT_EQ(first.received.at(0).decision, CVDecision::bypass);
    EXPECT_FALSE(store->bypassedSessions().count("held")) << "the decision read the file";

    // Once the change is seen and read, the next decision follows it. The file is written in two
    // steps (emptied, then filled), and a read between them finds an empty file: every folder is
    // strict until the next read, so only a read without a problem is the change.
    ASSERT_TRUE(spinUntil(
        [this] { return store->folderPolicies().policies().empty() && !store->folderPolicies().policiesProblem(); }));
    Replies second;
    store->enqueue(request("B", "read", "Bash", "make", second));
    store->resolve(testRoad(), store->pending()[0], CVDecision::bypass);
    // The empty list, read without a problem, lets bypass mark the session.
    EXPECT_TRUE(store->bypassedSessions().count("read"));
}

TEST_F(ApprovalPipelineTest, ADangerPastTheShownStartIsDecidedOnTheWholeText)
{
    // Harmless as far as any card shows it; what would run ends in a deletion.
    std::string harmless = "echo";
    // Built past kShownBytes from harmless words, so the danger starts beyond what any card shows.
    while (harmless.size() <= kShownBytes)
        harmless += " ok";
    const std::string dangerous = harmless + " ; rm -rf ~";
    // With a minimum risk of high, a harmless text would be deferred to the terminal, so a queued
    // card proves the grade came from the whole text.
    CVSettings::d().set("notchMinRisk", QString("high"));

    struct Case
    {
        const char* name;
        std::string detail;
        std::string folder;
        CVDecision choice;
        std::string title;
    };
    std::string longFolder = "/work";
    // Still under /work; only its length keeps the folder from being shown whole.
    while (longFolder.size() <= kShownBytes)
        longFolder += "/app";
    const Case cases[] = {
        {"bypass on a long command", dangerous, "/work/app", CVDecision::bypass, "Allowed once, bypass not set"},
        {"always allow on a long command",
         dangerous,
         "/work/app",
         CVDecision::alwaysAllow,
         "Allowed once, rule not written"},
        {"bypass in a long folder", "rm -rf build", longFolder, CVDecision::bypass, "Allowed once, bypass not set"},
    };
    // No undo window, so each choice replies at once and the next case finds the queue empty.
    CVSettings::d().set("undoSeconds", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Replies replies;
        auto approval = request(c.name, "s", "Bash", c.detail, replies);
        approval.inbound.cwd = c.folder;
        store->enqueue(approval);
        // Graded on the whole text: a high grade is asked about, never deferred to the terminal.
        ASSERT_EQ(store->pending().size(), 1u) << "deferred as if harmless";
        const PendingApproval queued = store->pending()[0];
        EXPECT_EQ(queued.risk, Risk::high);
        EXPECT_FALSE(queued.shortened.empty()) << "kept only as far as it is shown";
        // Both detail and cwd are shortened to at most kShownBytes.
        EXPECT_LE(queued.inbound.detail->size(), kShownBytes);
        EXPECT_LE(queued.inbound.cwd->size(), kShownBytes);

        store->resolve(testRoad(), queued, c.choice);
        ASSERT_EQ(replies.received.size(), 1u);
        EXPECT_EQ(replies.received[0].decision, c.choice) << "the user's answer reaches the agent unchanged";
        EXPECT_EQ(titles("s").back(), c.title);
        EXPECT_FALSE(store->bypassedSessions().count("s"));
    }
    // The settings file is never created here, so the writes are waited for before checking that
    // none appeared.
    settleRuleWrites();
    EXPECT_FALSE(fs::exists(home.path() / ".claude" / "settings.json")) << "no rule from a text not seen whole";

    Replies next;
    store->enqueue(request("next", "s", "Bash", "rm -rf build", next));
    EXPECT_TRUE(next.received.empty()) << "the session was not put into bypass";
}

TEST_F(ApprovalPipelineTest, ARuleNotWrittenIsSaidAndLogged)
{
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    // Only a cwd under /strict forbids always-allow. The requests otherwise come from /work/app,
    // which no policy names.
    writePolicies(R"([{"prefix":"/strict","safeList":true,"bypass":true,"alwaysAllow":false}])");
    const char* kEmpty = R"({"permissions":{"allow":[]}})";
    const std::string kWritten = "Allowed with persistent rule";
    const std::string kNotWritten = "Allowed once, rule not written";
    struct Case
    {
        const char* name;
        const char* settings; // nullptr: no settings file
        std::string command;
        std::function<void(CVInbound&)> adjust;
        std::string title;
        std::string detail; // a fragment of the entry's detail
        bool logged;
    };
    // There are nine cases. logged is true only where the rule fails because of the file or the
    // command. A remote session or a folder policy is still explained in the entry's detail but
    // not logged.
    const Case cases[] = {
        {"written", kEmpty, "npm test", nullptr, kWritten, "npm test", false},
        {"already in place",
         R"j({"permissions":{"allow":["Bash(npm test)"]}})j",
         "npm test",
         nullptr,
         kWritten,
         "npm test",
         false},
        {"settings file missing", nullptr, "npm test", nullptr, kNotWritten, "does not exist", true},
        {"settings file unreadable", "{", "npm test", nullptr, kNotWritten, "does not read as a JSON object", true},
        {"permissions of another shape",
         R"({"permissions":["Read"]})",
         "npm test",
         nullptr,
         kNotWritten,
         "has a shape Corvelle leaves alone",
         true},
        {"command no rule can name", kEmpty, "rm -rf *", nullptr, kNotWritten, "exactly this command", true},
        {"cut command",
         kEmpty,
         "npm test",
         [](CVInbound& m) { m.cutFields = std::vector<std::string>{"detail"}; },
         kNotWritten,
         "was cut",
         true},
        {"remote session",
         kEmpty,
         "npm test",
         [](CVInbound& m) { m.host = "build-box"; },
         kNotWritten,
         "remote sessions",
         false},
        {"folder policy",
         kEmpty,
         "npm test",
         [](CVInbound& m) { m.cwd = "/strict/app"; },
         kNotWritten,
         "policy does not allow",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Removed so the missing-file case finds none; ec takes the error when there is nothing to
        // remove.
        fs::remove(settings, ec);
        if (c.settings)
            std::ofstream(settings) << c.settings;
        ScopedLogCapture log;
        Replies replies;
        // A separate session per case, so entries.back() belongs to this case.
        const std::string session = "rule" + std::to_string(n++);
        auto approval = request("R", session, "Bash", c.command, replies);
        if (c.adjust)
            c.adjust(approval.inbound);
        store->enqueue(approval);
        ASSERT_EQ(store->pending().size(), 1u);
        store->resolve(testRoad(), store->pending()[0], CVDecision::alwaysAllow);
        ASSERT_EQ(replies.received.size(), 1u);
        EXPECT_EQ(replies.received[0].decision, CVDecision::alwaysAllow) << "the agent is allowed either way";
        settleRuleWrites();

        // A remote session's timeline is its own, under its host's key.
        const std::string timeline = SessionKey::rekey(approval.inbound.host, session).value_or(session);
        const auto& entries = store->timeline().entries(timeline);
        ASSERT_FALSE(entries.empty());
        const auto& last = entries.back();
        EXPECT_EQ(last.title(), c.title);
        ASSERT_TRUE(last.detail());
        EXPECT_NE(last.detail()->find(c.detail), std::string::npos) << *last.detail();
        EXPECT_EQ(last.outcome(), "alwaysAllow");
        EXPECT_EQ(log.contains("Corvelle: always-allow rule not written: "), c.logged);
        // When no rule is written, the file must be byte for byte what the case wrote, or still
        // absent. Otherwise exactly one rule is listed, so the already-in-place case adds no
        // duplicate.
        if (c.title == kNotWritten)
            EXPECT_EQ(readFile(settings).value_or("<none>"), c.settings ? c.settings : "<none>");
        else
            EXPECT_EQ(PermissionRules::listAllow("claude"), std::vector<std::string>{"Bash(npm test)"});
    }
}

TEST_F(ApprovalPipelineTest, ApproveAllAndAnswersSkipTheUndoWindow)
{
    // A 10-second window that approveAll and answer do not use: their replies arrive at once.
    CVSettings::d().set("undoSeconds", 10);
    Replies a1, a2, b1, none;
    store->enqueue(request("A1", "a", "Bash", "1", a1));
    store->enqueue(request("B1", "b", "Bash", "2", b1));
    store->enqueue(request("A2", "a", "Bash", "3", a2));
    store->enqueue(request("N", std::nullopt, "Bash", "4", none));
    // Only session a is approved: A1 and A2 are answered, while B1 and the sessionless N stay in
    // order, so pending()[0] is B1.
    store->approveAll(testRoad(), std::string("a"));
    EXPECT_EQ(a1.received.size(), 1u);
    EXPECT_EQ(a2.received.size(), 1u);
    EXPECT_TRUE(b1.received.empty());
    EXPECT_TRUE(none.received.empty());
    ASSERT_EQ(store->pending().size(), 2u);

    auto question = store->pending()[0];
    store->answer(testRoad(), question, {"Yes"});
    ASSERT_EQ(b1.received.size(), 1u);
    EXPECT_EQ(b1.received[0].answers, (std::vector<std::string>{"Yes"}));
    EXPECT_FALSE(store->undo());

    // With no session named, every remaining request is approved, including one without a session.
    store->approveAll(testRoad(), std::nullopt);
    ASSERT_EQ(none.received.size(), 1u);
    EXPECT_EQ(none.received[0].decision, CVDecision::allow);
    EXPECT_TRUE(store->pending().empty());
    // A request without a session is filed under request- plus its id.
    EXPECT_EQ(titles("request-N").back(), "Allowed once");
}

TEST_F(ApprovalPipelineTest, ApprovingAHundredRequestsLeavesTheDiskToTheWriter)
{
    std::vector<Replies> replies(100);
    for (std::size_t i = 0; i < replies.size(); ++i)
        store->enqueue(request("R" + std::to_string(i), "s" + std::to_string(i % 7), "Bash", "make", replies[i]));
    ASSERT_EQ(store->pending().size(), 100u);

    const auto before = threadTimes();
    const auto start = std::chrono::steady_clock::now();
    store->approveAll(testRoad(), std::nullopt);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
    const auto after = threadTimes();
    // Whatever of the call the thread spent neither running nor waiting for a CPU, it spent
    // blocked: waiting for the disk. How busy the machine is does not enter into it.
    const double blocked =
        wall.count() - static_cast<double>((after.running - before.running) + (after.waiting - before.waiting)) / 1e6;
    EXPECT_LT(blocked, 50.0) << "the GUI thread waited for the disk";
    for (const auto& r : replies)
        ASSERT_EQ(r.received.size(), 1u);

    // Whatever the writer still holds at quit lands before the quit returns.
    auto end = CVInbound::make(CVMessageType::notify, "claude", "SessionStart");
    end.sessionId = "ending";
    store->updateSession(end);
    end.event = "SessionEnd";
    store->updateSession(end);
    store->flushForShutdown();
    const auto today = StatsLog::today(clock.now());
    EXPECT_EQ(today.count("approved") ? today.at("approved") : 0, 100);
    EXPECT_EQ(today.count("sessions") ? today.at("sessions") : 0, 1);
    const auto archived = SessionArchive::load(5);
    ASSERT_EQ(archived.size(), 1u);
    EXPECT_EQ(archived[0].sessionId, "ending");
}

TEST_F(ApprovalPipelineTest, PermissionTonePlaysWhenThePrivacyHoldEndsWithRequestsWaiting)
{
    auto tones = [&] { return std::count(sound.played.begin(), sound.played.end(), CVSound::permission); };
    store->setPrivacyHold(true);
    Replies replies;
    store->enqueue(request("R", "s", "Bash", "make", replies));
    EXPECT_EQ(tones(), 0) << "held back while the hold lasts";
    // Turning the hold on again while it is already on plays nothing.
    store->setPrivacyHold(true);
    EXPECT_EQ(tones(), 0);
    store->setPrivacyHold(false);
    EXPECT_EQ(tones(), 1) << "the request that arrived unheard is announced now";
    store->setPrivacyHold(false);
    EXPECT_EQ(tones(), 1) << "only the end of a hold plays it";

    // A hold that ends after the queue has been emptied stays silent.
    store->setPrivacyHold(true);
    store->approveAll(testRoad(), std::nullopt);
    store->setPrivacyHold(false);
    EXPECT_EQ(tones(), 1) << "nothing waits: silence";
}

TEST_F(ApprovalPipelineTest, DigestSummarisesTheAbsence)
{
    const double left = clock.now();
    // Nothing has happened since left, so there is no digest.
    store->showDigest(left);
    EXPECT_FALSE(store->digest());
    Replies r1, r2;
    store->enqueue(request("R1", "s", "Bash", "1", r1));
    store->enqueue(request("R2", "s", "Bash", "2", r2));
    store->showDigest(left);
    EXPECT_EQ(store->digest(), "While you were away: 2 waiting for you");
    clock.advance(5);
    // By 5 seconds after it was shown, the digest is gone.
    EXPECT_FALSE(store->digest());
    clock.advance(1);
    auto stop = CVInbound::make(CVMessageType::notify, "claude", "Stop");
    stop.sessionId = "done";
    store->updateSession(stop);
    // Uses the same left moment, so the new digest adds the finished session to the two still
    // waiting.
    store->showDigest(left);
    EXPECT_EQ(store->digest(), "While you were away: 1 finished \u00b7 2 waiting for you");
}

TEST_F(ApprovalPipelineTest, QuitAnswersThroughTheSocket)
{
    // A 30-second window keeps the first decision held until quit.
    CVSettings::d().set("undoSeconds", 30);
    const std::string socketPath = (home.path() / "q.sock").string();
    StoreBridge bridge(store.get(), clock);
    IPCServer server(socketPath, bridge.notifyHandler(), bridge.requestHandler(), bridge.cancelHandler(), nullptr);
    ASSERT_TRUE(server.start());
    std::optional<CVReply> held, queued;
    // Each client blocks in send on its own thread. detail points to a string literal and
    // socketPath is copied, but out is a reference, so both threads are joined before the
    // optionals are read.
    auto send = [&](std::optional<CVReply>& out, const char* detail) {
        return std::thread([&out, detail, socketPath] {
            auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            m.sessionId = "s";
            m.tool = "Bash";
            m.detail = detail;
            out = IPCClient::send(m, socketPath, kAnswerHangSeconds);
        });
    };
    auto first = send(held, "first");
    // Waiting until each request is pending fixes their roles: first is resolved and held, second
    // stays queued.
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 1; }));
    auto second = send(queued, "second");
    ASSERT_TRUE(spinUntil([&] { return store->pending().size() == 2; }));
    const auto target = *std::find_if(store->pending().begin(), store->pending().end(), [](const PendingApproval& p) {
        return p.inbound.detail == "first";
    });
    store->resolve(testRoad(), target, CVDecision::allow);
    // Quit commits the held allow, returns the still-queued request to the terminal with ask, and
    // saves sessions.json and the timeline.
    store->flushForShutdown();
    first.join();
    second.join();
    ASSERT_TRUE(held && queued);
    EXPECT_EQ(held->decision, CVDecision::allow);
    EXPECT_EQ(queued->decision, CVDecision::ask);
    EXPECT_TRUE(store->pending().empty());
    EXPECT_EQ(titles("s").back(), "Returned to terminal on quit");
    EXPECT_TRUE(fs::exists(CVPaths::data() / "sessions.json"));
    EXPECT_TRUE(fs::exists(CVPaths::data() / "activity-timeline.json"));
}

TEST_F(ApprovalPipelineTest, QuitRecordsDecisionsStillOnTheirWayToTheStore)
{
    // The socket thread's decision, whose record is still queued for this thread when quit comes,
    // and an always-allow rule the writer has written whose entry has not landed yet.
    auto desk = std::make_shared<ControlDesk>();
    // The desk answers on the calling thread, and its record reaches the store only through
    // recordDecided.
    desk->setFastDecisions(true);
    store->setDesk(desk);
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"permissions":{"allow":[]}})";
    Replies fast;
    Replies ruled;
    Replies left;
    store->enqueue(request("F", "fast-1", "Bash", "rm -rf build", fast));
    store->enqueue(request("R", "ruled-1", "Bash", "npm test", ruled));
    store->enqueue(request("W", "left-1", "Bash", "rm -rf dist", left));
    // The desk answers F, but its record is not yet in the store, so F is still pending()[0] and
    // index 1 is R.
    ASSERT_EQ(decidedId(desk->decide(std::string("fast"), CVDecision::allow)), "F");
    store->resolve(testRoad(), store->pending()[1], CVDecision::alwaysAllow);
    const std::int64_t approved = counter("approved");

    store->flushForShutdown();

    EXPECT_EQ(fast.received.size(), 1u) << "answered once, by the socket thread";
    EXPECT_EQ(titles("fast-1").back(), "Allowed once");
    EXPECT_EQ(titles("ruled-1").back(), "Allowed with persistent rule");
    EXPECT_EQ(titles("left-1").back(), "Returned to terminal on quit");
    // Flushing for quit adds exactly one to approved.
    EXPECT_EQ(counter("approved"), approved + 1);
    const auto saved = readFile(CVPaths::data() / "activity-timeline.json").value_or("");
    EXPECT_NE(saved.find("Allowed once"), std::string::npos);
    EXPECT_NE(saved.find("Allowed with persistent rule"), std::string::npos);
    // What was queued for this thread finds nothing left to record twice.
    const std::size_t entries = store->timeline().entries("fast-1").size();
    // Replaying the desk's record after quit adds nothing, because quit already recorded it.
    store->recordDecided(deskDecision("F", CVDecision::allow));
    QCoreApplication::processEvents();
    EXPECT_EQ(store->timeline().entries("fast-1").size(), entries);
    const auto ruledTitles = titles("ruled-1");
    EXPECT_EQ(std::count(ruledTitles.begin(), ruledTitles.end(), "Allowed with persistent rule"), 1);
}

TEST_F(ApprovalPipelineTest, ACancelMeetingAnotherRoadLeavesExactlyOneFinalRecord)
{
    // The request's connection closes while another road decides it: the socket thread's fast
    // decision (whose record reaches this thread later), the panel, or quit. Whatever order the
    // GUI thread runs them in, the request ends with one final record, and its hook hears at
    // most one answer, the one that record names.
    enum class Step
    {
        deskDecides,  // the socket thread claims and answers it
        deskRefused,  // the socket thread finds nothing of it to decide
        cancel,       // the connection's close reaches the store
        deskRecorded, // the socket thread's decision reaches the store
        panelDenies,  // a card or a key decides it on this thread
        quit,
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::string outcome;
        std::optional<CVDecision> answer;
    };
    using S = Step;
    // For example, when the close comes first the request is cancelled, the desk refuses, and no
    // answer is heard. When the close precedes the panel, the panel finds no card to resolve.
    const std::vector<Case> cases = {
        {"close reaches the store between the desk's decision and its record",
         {S::deskDecides, S::cancel, S::deskRecorded},
         "deny",
         CVDecision::deny},
        {"close after the desk's decision was recorded",
         {S::deskDecides, S::deskRecorded, S::cancel},
         "deny",
         CVDecision::deny},
        {"close first: the desk has nothing left to decide", {S::cancel, S::deskRefused}, "cancelled", std::nullopt},
        {"close after the panel decided", {S::panelDenies, S::cancel}, "deny", CVDecision::deny},
        {"close before the panel decided", {S::cancel, S::panelDenies}, "cancelled", std::nullopt},
        {"quit between the close and the desk's record",
         {S::deskDecides, S::cancel, S::quit, S::deskRecorded},
         "deny",
         CVDecision::deny},
        {"quit before the close and the desk's record",
         {S::deskDecides, S::quit, S::cancel, S::deskRecorded},
         "deny",
         CVDecision::deny},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string session = "closing-" + std::to_string(++round);
        const std::string id = "X" + std::to_string(round);
        auto desk = std::make_shared<ControlDesk>();
        desk->setFastDecisions(true);
        store->setDesk(desk);
        Replies replies;
        store->enqueue(request(id, session, "Bash", "echo closing", replies));

        // The steps run in the case's order on this thread; deskDecides and deskRefused play the
        // socket thread's part.
        for (const Step step : c.steps) {
            switch (step) {
            case S::deskDecides:
                ASSERT_EQ(decidedId(desk->decide(session, CVDecision::deny)), id);
                break;
            case S::deskRefused:
                EXPECT_FALSE(desk->decide(session, CVDecision::deny));
                break;
            case S::cancel:
                store->cancel(id);
                break;
            case S::deskRecorded:
                store->recordDecided(deskDecision(id, CVDecision::deny));
                break;
            case S::panelDenies: {
                // queue refers to the live pending list, so the card is copied before resolve
                // changes that list.
                const auto& queue = store->pending();
                const auto it =
                    std::find_if(queue.begin(), queue.end(), [&](const PendingApproval& p) { return p.id == id; });
                if (it != queue.end()) {
                    const PendingApproval card = *it;
                    store->resolve(testRoad(), card, CVDecision::deny);
                }
                break;
            }
            case S::quit:
                store->flushForShutdown();
                break;
            }
        }
        // Answers may still be on their way to the callback; waiting makes replies final before
        // they are read.
        store->waitForAnswers();

        std::vector<std::string> finals;
        // Only decision and cancellation entries count as final. Exactly one is expected, and the
        // single reply, if any, must be the one it names.
        for (const auto& entry : store->timeline().entries(session)) {
            if (entry.kind() == ActivityTimelineEntry::Kind::approvalDecision
                || entry.kind() == ActivityTimelineEntry::Kind::approvalCancelled)
                finals.push_back(entry.outcome().value_or("?"));
        }
        EXPECT_EQ(finals, std::vector<std::string>{c.outcome});
        std::vector<CVDecision> heard;
        for (const auto& reply : replies.received)
            heard.push_back(reply.decision);
        EXPECT_EQ(heard, c.answer ? std::vector<CVDecision>{*c.answer} : std::vector<CVDecision>{});
        EXPECT_TRUE(store->pending().empty());
        // No id may be left waiting in the desk after any order of steps.
        EXPECT_TRUE(desk->waitingIDs().empty());
    }
}
