#pragma once

#include "app/services/PendingApproval.h"
#include "app/services/PendingUndo.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

class ControlDesk;
class Scheduler;

/// The permission requests waiting for the user, oldest first, and the decisions held back for
/// the undo window. It only keeps them: what a decision does (the reply, the timeline, rules,
/// statistics) is its owner's business, handed in as the callback of `hold`. Lives on the GUI
/// thread. `pendingChanged()` and `undoChanged()` announce every change to the two lists.
///
/// This is where the store's decisions take a request's claim (`DecisionClaim`): `take`,
/// `takeIf` and `takeEverything` hand out only requests whose claim they took, so a request the
/// socket thread decided through the control desk stays queued, untouched, until its decision is
/// recorded (`takeDecided`); `undoLast` gives the claim back. Every change to the waiting list is
/// mirrored into the desk, when one is set.
class ApprovalQueue final : public QObject
{
    Q_OBJECT
public:
    /// Called when a held decision's window ends and it is to be sent.
    using Send = std::function<void(const PendingUndo&)>;

    explicit ApprovalQueue(Scheduler& scheduler, QObject* parent = nullptr);
    ~ApprovalQueue() override;

    const std::vector<PendingApproval>& pending() const
    {
        return m_pending;
    }
    bool empty() const
    {
        return m_pending.empty();
    }
    /// The most recent decision held for the undo window; the one the undo button takes back.
    const PendingUndo* undo() const
    {
        return m_undo.get();
    }
    /// The waiting request with this id, if any.
    const PendingApproval* find(const std::string& id) const;
    bool hasRequestFrom(const std::optional<std::string>& sessionId) const;

    /// Mirrors the waiting list into `desk` from now on, starting with what waits now.
    void setDesk(std::shared_ptr<ControlDesk> desk);

    /// Puts a request at the back of the queue, with a claim of its own.
    void push(PendingApproval approval);
    /// Takes the request with this id out of the queue, claimed for the caller's decision; none
    /// when it is not queued or another road claimed it.
    std::optional<PendingApproval> take(const std::string& id);
    /// Takes every request `which` selects out of the queue, in queue order, each claimed for the
    /// caller's decision; a request another road claimed stays.
    std::vector<PendingApproval> takeIf(const std::function<bool(const PendingApproval&)>& which);
    /// Takes out the request with this id that another road (the control desk) claimed and
    /// answered, so that its decision can be recorded; none for a request not claimed so.
    std::optional<PendingApproval> takeDecided(const std::string& id);

    /// Holds `decision` for `approval` for `seconds`; when the window ends unwithdrawn, `send`
    /// gets it. The held decision becomes the one undo takes back.
    void hold(PendingApproval approval,
              CVDecision decision,
              std::optional<std::vector<std::string>> permissions,
              double seconds,
              Send send);
    /// Withdraws the newest held decision and puts its request back at the front of the queue,
    /// its claim given back; answers the request, or none when nothing was held.
    std::optional<PendingApproval> undoLast();
    /// Takes the held decisions `which` selects out of their windows, unsent.
    std::vector<std::shared_ptr<PendingUndo>> withdrawHeld(const std::function<bool(const PendingUndo&)>& which);

    struct Contents
    {
        std::vector<std::shared_ptr<PendingUndo>> held;
        std::vector<PendingApproval> pending;
        /// Requests another road (the desk) claimed and answered, whose record had not arrived.
        std::vector<PendingApproval> decidedElsewhere;
    };
    /// Empties both lists at once (at quit), announcing both. `pending` holds the requests whose
    /// claim this took; one the desk already answered is in `decidedElsewhere`, to be recorded.
    Contents takeEverything();

signals:
    void pendingChanged();
    void undoChanged();

private:
    // Takes the request at `at` off the queue and its mirror, and says so.
    PendingApproval removeAt(std::vector<PendingApproval>::iterator at);

    void windowEnded(const std::shared_ptr<PendingUndo>& held, const Send& send);

    Scheduler& m_scheduler;
    std::shared_ptr<ControlDesk> m_desk;
    std::vector<PendingApproval> m_pending;
    /// Every decision still held, oldest first.
    std::vector<std::shared_ptr<PendingUndo>> m_held;
    std::shared_ptr<PendingUndo> m_undo;
};

} // namespace corvelle
