/*
 * Holds the waiting permission requests in arrival order and the decisions held back for their
 * undo windows. Every change to the waiting list is copied into the control desk when one is set.
 * Every road that takes a request out goes through its `DecisionClaim`, so a request is decided
 * once. `hold` starts a scheduler timer per held decision, and `windowEnded` sends the decision
 * when the timer fires. `undoLast` and `withdrawHeld` take decisions back out of their windows
 * before that. `m_undo` is always the newest held decision, or empty.
 */
#include "app/services/ApprovalQueue.h"

#include "app/services/ControlDesk.h"
#include "core/base/Scheduler.h"

#include <algorithm>

namespace corvelle
{
namespace
{

// Takes the request's one decision for the caller; false when another road has it.
bool claim(const PendingApproval& approval)
{
    // A request without a claim counts as free; otherwise `take` wins or loses the claim.
    return !approval.claim || approval.claim->take();
}

} // namespace

ApprovalQueue::ApprovalQueue(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
}

ApprovalQueue::~ApprovalQueue()
{
    // A held decision may still be shared with whoever took it: its timer ends with the queue.
    for (auto& held : m_held)
        held->task.cancel();
    // Nothing may be decided for a queue that is gone.
    if (m_desk)
        m_desk->clear();
}

const PendingApproval* ApprovalQueue::find(const std::string& id) const
{
    const auto it =
        std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingApproval& p) { return p.id == id; });
    return it == m_pending.end() ? nullptr : &*it;
}

bool ApprovalQueue::hasRequestFrom(const std::optional<std::string>& sessionId) const
{
    return std::any_of(
        m_pending.begin(), m_pending.end(), [&](const PendingApproval& p) { return p.inbound.sessionId == sessionId; });
}

// The old desk is emptied so it keeps no stale list. The new one is emptied and then refilled in
// queue order, so it starts as an exact copy of `m_pending`.
void ApprovalQueue::setDesk(std::shared_ptr<ControlDesk> desk)
{
    if (m_desk)
        m_desk->clear();
    m_desk = std::move(desk);
    if (!m_desk)
        return;
    m_desk->clear();
    for (const auto& approval : m_pending)
        m_desk->pushBack(approval);
}

void ApprovalQueue::push(PendingApproval approval)
{
    // Any claim the caller set is replaced, so every queued request starts unclaimed.
    approval.claim = std::make_shared<DecisionClaim>();
    m_pending.push_back(std::move(approval));
    if (m_desk)
        m_desk->pushBack(m_pending.back());
    emit pendingChanged();
}

std::optional<PendingApproval> ApprovalQueue::take(const std::string& id)
{
    const auto it =
        std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingApproval& p) { return p.id == id; });
    if (it == m_pending.end() || !claim(*it))
        return std::nullopt;
    return removeAt(it);
}

std::optional<PendingApproval> ApprovalQueue::takeDecided(const std::string& id)
{
    const auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingApproval& p) {
        // Only a request whose claim is already taken matches; an unclaimed one with the same id
        // stays queued.
        return p.id == id && p.claim && p.claim->taken();
    });
    if (it == m_pending.end())
        return std::nullopt;
    return removeAt(it);
}

PendingApproval ApprovalQueue::removeAt(std::vector<PendingApproval>::iterator at)
{
    // The request is moved out before `erase`, which would invalidate `at`.
    PendingApproval taken = std::move(*at);
    m_pending.erase(at);
    if (m_desk)
        m_desk->remove(taken.id);
    emit pendingChanged();
    return taken;
}

std::vector<PendingApproval> ApprovalQueue::takeIf(const std::function<bool(const PendingApproval&)>& which)
{
    // One pass, moved rather than copied: taking them one by one would move the rest of the
    // queue once per request.
    std::vector<PendingApproval> chosen;
    std::vector<PendingApproval> kept;
    chosen.reserve(m_pending.size());
    kept.reserve(m_pending.size());
    for (auto& approval : m_pending)
        (which(approval) && claim(approval) ? chosen : kept).push_back(std::move(approval));
    m_pending = std::move(kept);
    if (m_desk) {
        for (const auto& approval : chosen)
            m_desk->remove(approval.id);
    }
    if (!chosen.empty())
        emit pendingChanged();
    return chosen;
}

void ApprovalQueue::hold(PendingApproval approval,
                         CVDecision decision,
                         std::optional<std::vector<std::string>> permissions,
                         double seconds,
                         Send send)
{
    auto held = std::make_shared<PendingUndo>();
    held->approval = std::move(approval);
    held->decision = decision;
    held->permissions = std::move(permissions);
    // The timer's handle lives in the held decision: it ends when the decision leaves the queue.
    held->task =
        m_scheduler.after(seconds, [this, weakHeld = std::weak_ptr<PendingUndo>(held), send = std::move(send)] {
            if (auto mine = weakHeld.lock())
                windowEnded(mine, send);
        });
    m_held.push_back(held);
    // Older held decisions stay in `m_held` and are still sent when their windows end, but only
    // this newest one can be undone.
    m_undo = std::move(held);
    emit undoChanged();
}

void ApprovalQueue::windowEnded(const std::shared_ptr<PendingUndo>& held, const Send& send)
{
    const auto it = std::find(m_held.begin(), m_held.end(), held);
    // A decision already withdrawn or undone is not in `m_held`, so it is not sent.
    if (it == m_held.end())
        return;
    m_held.erase(it);
    // The window's end clears the undo slot only while it still holds this decision.
    if (m_undo == held) {
        m_undo.reset();
        emit undoChanged();
    }
    // Sent last, after the lists and the undo slot no longer show this decision.
    send(*held);
}

std::optional<PendingApproval> ApprovalQueue::undoLast()
{
    if (!m_undo)
        return std::nullopt;
    auto held = std::move(m_undo);
    held->task.cancel();
    // Removed from `m_held` as well as cancelled, so a timer that already fired finds nothing to
    // send.
    std::erase(m_held, held);
    // Waiting again, it may be decided again, by any road.
    if (held->approval.claim)
        held->approval.claim->release();
    else
        held->approval.claim = std::make_shared<DecisionClaim>();
    // The request goes back at the front, and the desk's `pushFront` keeps its copy in the same
    // order.
    m_pending.insert(m_pending.begin(), held->approval);
    if (m_desk)
        m_desk->pushFront(m_pending.front());
    emit undoChanged();
    emit pendingChanged();
    return held->approval;
}

std::vector<std::shared_ptr<PendingUndo>>
ApprovalQueue::withdrawHeld(const std::function<bool(const PendingUndo&)>& which)
{
    std::vector<std::shared_ptr<PendingUndo>> withdrawn;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (!which(**it)) {
            ++it;
            continue;
        }
        (*it)->task.cancel();
        withdrawn.push_back(*it);
        it = m_held.erase(it);
    }
    // At most one withdrawn decision can be `m_undo`, so `undoChanged` is emitted once at most.
    for (const auto& held : withdrawn) {
        if (m_undo == held) {
            m_undo.reset();
            emit undoChanged();
        }
    }
    return withdrawn;
}

ApprovalQueue::Contents ApprovalQueue::takeEverything()
{
    // `m_held` is moved out here and cleared below, so the queue is left empty rather than in a
    // moved-from state.
    Contents contents{std::move(m_held), {}, {}};
    for (auto& approval : m_pending)
        (claim(approval) ? contents.pending : contents.decidedElsewhere).push_back(std::move(approval));
    m_held.clear();
    m_pending.clear();
    if (m_desk)
        m_desk->clear();
    m_undo.reset();
    // Cancelled after moving out, so a held decision the caller keeps is never sent by its timer.
    for (const auto& held : contents.held)
        held->task.cancel();
    emit undoChanged();
    emit pendingChanged();
    return contents;
}

} // namespace corvelle
