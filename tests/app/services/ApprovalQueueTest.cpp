/*
 * Tests ApprovalQueue against a ManualScheduler, so time moves only when a test calls advance. The
 * fixture counts pendingChanged and undoChanged signals and records the id passed to each Send
 * callback, so tests can check both what was announced and what was actually sent. Requests either
 * wait in the pending list or are held with a decision and a window in seconds. The tests expect a
 * held decision to be sent once when its window ends, and never if it was undone, withdrawn,
 * drained or its queue destroyed.
 */
#include "app/services/ApprovalQueue.h"

#include "core/base/Scheduler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvelle;

namespace
{

// Only the id and session id are set, which is all the id lookups and session predicates here
// read.
PendingApproval request(const std::string& id, const std::string& session)
{
    PendingApproval approval;
    approval.id = id;
    approval.inbound.sessionId = session;
    return approval;
}

// Flattening to ids lets one assertion check both membership and queue order.
std::vector<std::string> ids(const std::vector<PendingApproval>& approvals)
{
    std::vector<std::string> result;
    for (const auto& approval : approvals)
        result.push_back(approval.id);
    return result;
}

class ApprovalQueueTest : public ::testing::Test
{
protected:
    ManualScheduler clock;
    // Declared after clock, so the queue is destroyed before the scheduler it was given.
    ApprovalQueue queue{clock};
    std::vector<std::string> sent;
    int pendingSignals = 0;
    int undoSignals = 0;

    void SetUp() override
    {
        QObject::connect(&queue, &ApprovalQueue::pendingChanged, [this] { ++pendingSignals; });
        QObject::connect(&queue, &ApprovalQueue::undoChanged, [this] { ++undoSignals; });
    }

    // Every hold gets its own callback, but all append to one vector, so sent shows cross-hold
    // send order.
    ApprovalQueue::Send recordSent()
    {
        return [this](const PendingUndo& held) { sent.push_back(held.approval.id); };
    }
};

TEST_F(ApprovalQueueTest, TakesRequestsByIdAndBySelectionKeepingQueueOrder)
{
    queue.push(request("a", "s1"));
    queue.push(request("b", "s2"));
    queue.push(request("c", "s1"));
    queue.push(request("d", "s2"));
    EXPECT_EQ(pendingSignals, 4);
    EXPECT_TRUE(queue.hasRequestFrom(std::string("s2")));

    EXPECT_FALSE(queue.take("missing"));
    EXPECT_EQ(pendingSignals, 4) << "nothing taken, nothing announced";
    const auto taken = queue.take("b");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->id, "b");

    const auto fromS1 = queue.takeIf([](const PendingApproval& p) { return p.inbound.sessionId == "s1"; });
    EXPECT_EQ(ids(fromS1), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ids(queue.pending()), (std::vector<std::string>{"d"}));
    // Four pushes plus one take and one takeIf give 6, so takeIf announces once even when it
    // removes two requests.
    EXPECT_EQ(pendingSignals, 6);
    EXPECT_TRUE(queue.takeIf([](const PendingApproval&) { return false; }).empty());
    EXPECT_EQ(pendingSignals, 6);
}

TEST_F(ApprovalQueueTest, HeldDecisionIsSentOnceWhenItsWindowEnds)
{
    queue.hold(request("a", "s"), CVDecision::deny, std::nullopt, 5, recordSent());
    ASSERT_TRUE(queue.undo());
    EXPECT_EQ(queue.undo()->decision, CVDecision::deny);
    // At 4.9 seconds the 5-second window is still open; the next 0.2 brings the total to 5.1, past
    // it.
    clock.advance(4.9);
    EXPECT_TRUE(sent.empty());
    clock.advance(0.2);
    EXPECT_EQ(sent, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(queue.undo());
    // Sixty more seconds show the send is not repeated.
    clock.advance(60);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(ApprovalQueueTest, UndoTakesBackTheNewestAndPutsItFirst)
{
    queue.push(request("waiting", "s"));
    queue.hold(request("old", "s"), CVDecision::allow, std::nullopt, 5, recordSent());
    clock.advance(1);
    queue.hold(request("new", "s"), CVDecision::allow, std::nullopt, 5, recordSent());

    const auto withdrawn = queue.undoLast();
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ(withdrawn->id, "new");
    // The withdrawn request goes ahead of "waiting" even though it arrived later.
    EXPECT_EQ(ids(queue.pending()), (std::vector<std::string>{"new", "waiting"}));
    EXPECT_FALSE(queue.undo()) << "undo takes back one decision, not the one before it";
    EXPECT_FALSE(queue.undoLast());

    // At 11 seconds "old", held at 0 with a 5-second window, has long expired.
    clock.advance(10);
    EXPECT_EQ(sent, (std::vector<std::string>{"old"})) << "the withdrawn decision is never sent";
}

TEST_F(ApprovalQueueTest, WithdrawnAndDrainedDecisionsAreNeverSent)
{
    queue.hold(request("a", "s1"), CVDecision::allow, std::nullopt, 5, recordSent());
    queue.hold(request("b", "s2"), CVDecision::allow, std::nullopt, 5, recordSent());
    const auto withdrawn = queue.withdrawHeld([](const PendingUndo& h) { return h.approval.id == "b"; });
    ASSERT_EQ(withdrawn.size(), 1u);
    EXPECT_FALSE(queue.undo()) << "the undo slot held the withdrawn decision";

    queue.push(request("c", "s1"));
    const int undoBefore = undoSignals;
    // Draining returns the still-held "a" and pending "c" and clears both.
    const auto everything = queue.takeEverything();
    EXPECT_EQ(everything.held.size(), 1u);
    EXPECT_EQ(ids(everything.pending), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(queue.pending().empty());
    EXPECT_GT(undoSignals, undoBefore);

    clock.advance(10);
    EXPECT_TRUE(sent.empty());
}

TEST(ApprovalQueueLifetime, WindowEndingAfterTheQueueIsGoneDoesNothing)
{
    ManualScheduler clock;
    bool sent = false;
    {
        ApprovalQueue queue(clock);
        queue.hold(request("a", "s"), CVDecision::allow, std::nullopt, 5, [&](const PendingUndo&) { sent = true; });
    }
    // The window ends after the queue is gone, so its callback must not fire.
    clock.advance(10);
    EXPECT_FALSE(sent);
}

} // namespace
