#pragma once

#include "app/services/ControlRoad.h"
#include "app/services/DecisionClaim.h"
#include "app/services/PendingApproval.h"
#include "core/protocol/CVDecision.h"
#include "core/protocol/CVReply.h"
#include "core/records/ActivityTimelineEntry.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvelle
{

/// What the socket thread may know of the waiting requests, so that a plain `approve` or `deny`
/// is decided there, without a round trip through the GUI thread. The store's queue mirrors into
/// it as it changes (`ApprovalQueue::setDesk`), in queue order: each request's id, its agent's
/// session id, its reply and its claim. The GUI thread also says whether it would decide such a
/// message at once (`setFastDecisions`: decisions allowed and no undo window).
///
/// Holds only what the store has queued: a request not yet queued, or one another road claimed,
/// is never decided here. Every member may be called from any thread.
class DecisionJournal;

class ControlDesk final
{
public:
    /// Where a decision taken here is written before its hook hears of it; none answers at once.
    void setJournal(std::shared_ptr<DecisionJournal> journal);

    /// Whether the GUI thread would decide a plain approve or deny at once and for good now.
    void setFastDecisions(bool allowed);
    bool fastDecisions() const;

    // The mirror of the store's queue, written on the GUI thread.
    void pushBack(const PendingApproval& approval);
    void pushFront(const PendingApproval& approval);
    void remove(const std::string& id);
    void clear();

    /// When fast decisions are allowed, takes the claim of the request `ControlHandler` would pick
    /// for `target` (the first of the session `SessionTarget` chooses; the first of all without
    /// one), writes the decision's record to the journal (when one is set), then answers its
    /// hook with `decision` on the calling thread, and gives what the store records of it (its id,
    /// with the pass `EventStore::recordDecided` asks for). None, with nothing done, when fast
    /// decisions are off, nothing matches, more than one session does, or the request's claim was
    /// taken already: then the message goes the usual road.
    std::optional<DeskDecision> decide(const std::optional<std::string>& target, CVDecision decision);

    struct Settled
    {
        CVDecision decision;
        /// The timeline record written with it: the store records this very one, so that the
        /// journal and the timeline name the decision by the same id.
        ActivityTimelineEntry record;
    };
    /// The decision `decide` gave the request with this id, taken out of the desk: the store
    /// asks when it records it, in the usual road or at quit. None once taken, or never decided.
    std::optional<Settled> settle(const std::string& id);

    /// The ids mirrored now, in queue order.
    std::vector<std::string> waitingIDs() const;

private:
    struct Entry
    {
        std::string id;
        /// The request's session key (`SessionKey`); none for a request without one.
        std::optional<std::string> sessionKey;
        std::function<void(const CVReply&)> reply;
        std::shared_ptr<DecisionClaim> claim;
        // What its timeline record says of it.
        std::string recordKey;
        std::string source;
        std::optional<std::string> tool;
        std::optional<std::string> detail;
    };
    void insert(const PendingApproval& approval, bool atFront);

    mutable std::mutex m_mutex;
    std::list<Entry> m_waiting;
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byId;
    // Decided here and not yet recorded by the store; written in the same hold of the lock as the
    // claim is taken, so whoever finds a claim taken finds its decision here.
    std::unordered_map<std::string, Settled> m_decided;
    std::shared_ptr<DecisionJournal> m_journal;
    bool m_fast = false;
};

} // namespace corvelle
