/*
 * Tests ControlDesk, which decides a pending approval from a target session prefix without the GUI
 * thread, against the ApprovalQueue whose pending requests it mirrors. Each request's reply hook
 * appends to Answers, so a test checks that only the chosen request was answered, and only once. A
 * request the desk decides stays pending in the queue until takeDecided records it; take and
 * takeIf pass over it meanwhile. Claims settle races: a request taken by the panel or held for
 * undo is not the desk's to decide. SetUp attaches the desk with fast decisions on.
 */
#include "app/services/ControlDesk.h"

#include "app/services/ApprovalQueue.h"
#include "core/base/Scheduler.h"
#include "core/records/SessionKey.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvelle;

namespace
{

// The decisions each request's hook received, in order.
using Answers = std::map<std::string, std::vector<CVDecision>>;

// The hook captures answers by reference, so the map must outlive every request made with it; the
// id is copied.
PendingApproval request(const std::string& id, std::optional<std::string> session, Answers& answers)
{
    PendingApproval approval;
    approval.id = id;
    approval.inbound.sessionId = std::move(session);
    approval.reply = [&answers, id](const CVReply& reply) { answers[id].push_back(reply.decision); };
    return approval;
}

std::vector<std::string> ids(const std::vector<PendingApproval>& approvals)
{
    std::vector<std::string> out;
    for (const auto& approval : approvals)
        out.push_back(approval.id);
    return out;
}

using IDs = std::vector<std::string>;

class ControlDeskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fast decisions must be on: while they are off the desk decides nothing.
        desk->setFastDecisions(true);
        // From here every change of the queue is mirrored into the desk.
        queue.setDesk(desk);
    }

    // Queues r0, r1, … with the given sessions.
    void fill(const std::vector<std::optional<std::string>>& sessions)
    {
        for (std::size_t i = 0; i < sessions.size(); ++i)
            queue.push(request("r" + std::to_string(i), sessions[i], answers));
    }

    ManualScheduler clock;
    std::shared_ptr<ControlDesk> desk = std::make_shared<ControlDesk>();
    ApprovalQueue queue{clock};
    Answers answers;
};

} // namespace

TEST_F(ControlDeskTest, DecidesTheRequestTheControlHandlerWouldPick)
{
    // A remote session's key built from a host and the agent's id "abc-9", which the target "abc"
    // must still match.
    const std::string remote = *SessionKey::rekey(std::string("build-box"), "abc-9");
    struct Case
    {
        const char* name;
        std::vector<std::optional<std::string>> queue;
        std::optional<std::string> target;
        std::optional<std::string> decided;
    };
    // The target names a session by a prefix of its id. With {"xyz-1", "abc-2", "abc-2"} and
    // "abc", only abc-2 matches, so its first request r1 is decided. A prefix two sessions share
    // decides nothing, while a whole id beats a longer one that starts with it.
    const std::vector<Case> cases = {
        {"the first of the one session whose id starts with the target", {"xyz-1", "abc-2", "abc-2"}, "abc", "r1"},
        {"a prefix two sessions share is left to the handler, which refuses it",
         {"xyz-1", "abc-2", "abc-3"},
         "abc",
         std::nullopt},
        {"a whole id names its session beside a longer one", {"abc-2", "abc"}, "abc", "r1"},
        {"an unknown target decides nothing", {"xyz-1", "abc-2"}, "zzz", std::nullopt},
        {"no target takes the oldest", {"xyz-1", "abc-2"}, std::nullopt, "r0"},
        {"an empty target skips requests without a session", {std::nullopt, "xyz-1"}, "", "r1"},
        {"a target longer than the session id", {"abc"}, "abc-1", std::nullopt},
        {"a remote session is matched by the agent's own id", {"xyz-1", remote}, "abc", "r1"},
        {"nothing waits", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)queue.takeEverything();
        answers.clear();
        fill(c.queue);

        EXPECT_EQ(decidedId(desk->decide(c.target, CVDecision::deny)), c.decided);
        Answers expected;
        if (c.decided)
            expected[*c.decided] = {CVDecision::deny};
        EXPECT_EQ(answers, expected) << "only the chosen request's hook is answered, once";
        if (c.decided) {
            // The decided request is still pending: take refuses it and only takeDecided hands it
            // over.
            EXPECT_FALSE(queue.take(*c.decided)) << "the store's decisions leave it to its record";
            EXPECT_TRUE(queue.takeDecided(*c.decided));
        }
        // The decided request has just been removed by takeDecided, so pending is one shorter only
        // in those cases.
        EXPECT_EQ(queue.pending().size(), c.queue.size() - (c.decided ? 1 : 0));
    }
}

TEST_F(ControlDeskTest, DecidesNothingWhileOffOrOnceAnotherRoadClaimedTheRequest)
{
    fill({"abc-1", "abc-1"});
    desk->setFastDecisions(false);
    EXPECT_FALSE(desk->decide("abc", CVDecision::allow));
    desk->setFastDecisions(true);
    ASSERT_EQ(decidedId(desk->decide("abc", CVDecision::allow)), "r0");
    // The first request is decided and not yet recorded: a second message must not pass it over
    // for the next one, which the GUI thread would not choose either before the record is in.
    EXPECT_FALSE(desk->decide("abc", CVDecision::allow));
    EXPECT_EQ(answers, (Answers{{"r0", {CVDecision::allow}}}));

    // The panel's decision claims first: the desk no longer offers the request.
    const auto panel = queue.take("r1");
    // The panel's take claims r1 first, so the desk no longer mirrors it and never answers it.
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->claim->taken());
    EXPECT_FALSE(panel->claim->take());
    EXPECT_EQ(desk->waitingIDs(), (IDs{"r0"}));
    EXPECT_FALSE(desk->decide("abc-1", CVDecision::allow));
    EXPECT_EQ(answers.count("r1"), 0u);
}

TEST_F(ControlDeskTest, MirrorsTheQueueThroughEveryChange)
{
    // The mirror is what every change of the queue leaves behind, in queue order.
    struct Step
    {
        const char* name;
        std::function<void()> change;
        IDs mirrored;
    };
    const std::vector<Step> steps = {
        {"queued",
         [&] {
             fill({"s1", "s2", "s1", "s2"});
         },
         {"r0", "r1", "r2", "r3"}},
        {"taken for a decision", [&] { ASSERT_TRUE(queue.take("r1")); }, {"r0", "r2", "r3"}},
        {"taken by selection",
         [&] {
             // takeIf removes every pending s1 request at once, r0 and r2 here.
             EXPECT_EQ(ids(queue.takeIf([](const PendingApproval& p) { return p.inbound.sessionId == "s1"; })),
                       (IDs{"r0", "r2"}));
         },
         {"r3"}},
        {"held for undo",
         [&] {
             queue.push(request("r4", "s3", answers));
             auto taken = queue.take("r4");
             ASSERT_TRUE(taken);
             // A held request leaves the mirror though it has not been answered yet.
             queue.hold(std::move(*taken), CVDecision::allow, std::nullopt, 5, [](const PendingUndo&) {});
         },
         {"r3"}},
        {"given back by undo", [&] { ASSERT_TRUE(queue.undoLast()); }, {"r4", "r3"}},
        {"decided on the socket thread and recorded",
         [&] {
             ASSERT_EQ(decidedId(desk->decide("s2", CVDecision::allow)), "r3");
             EXPECT_EQ(desk->waitingIDs(), (IDs{"r4", "r3"})) << "mirrored until the store records it";
             ASSERT_TRUE(queue.takeDecided("r3"));
         },
         {"r4"}},
        {"emptied at quit",
         [&] {
             queue.push(request("r5", "s1", answers));
             // takeEverything hands back r4 and r5, the two still pending, and leaves the mirror
             // empty.
             EXPECT_EQ(queue.takeEverything().pending.size(), 2u);
         },
         {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(desk->waitingIDs(), step.mirrored);
        EXPECT_EQ(ids(queue.pending()), step.mirrored);
    }
}

TEST_F(ControlDeskTest, ADeskSetLaterStartsFromTheQueueAndAGoneQueueLeavesNothing)
{
    auto later = std::make_shared<ControlDesk>();
    later->setFastDecisions(true);
    {
        ApprovalQueue own(clock);
        own.push(request("a", "s", answers));
        own.push(request("b", "s", answers));
        // setDesk copies the requests already pending, so a desk set late starts with a and b.
        own.setDesk(later);
        EXPECT_EQ(later->waitingIDs(), (IDs{"a", "b"}));
    }
    // The queue is gone, and its destruction emptied the desk's mirror.
    EXPECT_TRUE(later->waitingIDs().empty());
    EXPECT_FALSE(later->decide(std::nullopt, CVDecision::allow)) << "nothing is decided for a queue that is gone";
    EXPECT_TRUE(answers.empty());
}

TEST_F(ControlDeskTest, ARequestDecidedOnTheSocketThreadIsLeftToItsRecord)
{
    fill({"s1", "s1", "s2"});
    ASSERT_EQ(decidedId(desk->decide("s1", CVDecision::allow)), "r0");

    // Whatever the store decides meanwhile passes over it: the agent moved on, approve all, quit.
    EXPECT_FALSE(queue.take("r0"));
    // r0 is an s1 request too, but decided by the desk, so takeIf takes only r1.
    EXPECT_EQ(ids(queue.takeIf([](const PendingApproval& p) { return p.inbound.sessionId == "s1"; })), (IDs{"r1"}));
    EXPECT_EQ(ids(queue.pending()), (IDs{"r0", "r2"}));
    EXPECT_FALSE(queue.takeDecided("r2")) << "a request nobody claimed is not taken as decided";

    const auto recorded = queue.takeDecided("r0");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->id, "r0");
    EXPECT_FALSE(queue.takeDecided("r0"));
    EXPECT_EQ(answers, (Answers{{"r0", {CVDecision::allow}}}));

    ASSERT_EQ(decidedId(desk->decide("s2", CVDecision::deny)), "r2");
    // r2 was decided by the desk, so quitting passes over it and its hook keeps its single deny.
    EXPECT_TRUE(queue.takeEverything().pending.empty()) << "quit answers no request a second time";
    EXPECT_EQ(answers.at("r2"), (std::vector<CVDecision>{CVDecision::deny}));
}

TEST_F(ControlDeskTest, UndoGivesAHeldRequestItsClaimBack)
{
    fill({"s1"});
    auto taken = queue.take("r0");
    ASSERT_TRUE(taken);
    queue.hold(std::move(*taken), CVDecision::allow, std::nullopt, 5, [](const PendingUndo&) {});
    // Holding keeps the claim the take made, so the desk cannot decide r0.
    EXPECT_FALSE(desk->decide("s1", CVDecision::deny)) << "a held request is not the desk's to decide";

    // Undo gives r0 back unclaimed, and the desk may decide it once more.
    ASSERT_TRUE(queue.undoLast());
    EXPECT_EQ(decidedId(desk->decide("s1", CVDecision::deny)), "r0");
    EXPECT_EQ(answers, (Answers{{"r0", {CVDecision::deny}}}));
}
