#pragma once

#include "app/services/DecisionTicket.h"
#include "app/services/PendingApproval.h"
#include "app/views/GateClockPass.h"
#include "core/protocol/CVDecision.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

class EventStore;
namespace ApprovalCardModel
{
struct DecisionButton;
enum class Lock;
} // namespace ApprovalCardModel
class DecisionControls;
class LinesLabel;
class PlainTextButton;
class QuestionPrompt;

/// The card of one pending permission request: who asks, what would run, how risky it is, and
/// the decisions. Each decision goes to the store; the card takes one decision only, so a
/// double click or a click and a key cannot decide twice.
class ApprovalCard final : public QWidget
{
    Q_OBJECT
public:
    /// Where the card's decisions go: each one a ticket of the decision gate.
    struct Actions
    {
        std::function<void(const DecisionTicket&)> decide;
    };

    /// Decisions go to `store` (`EventStore::decide`). The footer follows the store's queue live.
    /// When the store puts the request back in the queue (an undone decision), the card takes a
    /// decision again.
    ApprovalCard(PendingApproval approval, EventStore& store, QWidget* parent = nullptr);
    /// Decisions go to `actions` (previews); the footer counts `queue`, every one a permission
    /// request, until `setQueue`.
    ApprovalCard(PendingApproval approval, Actions actions, std::vector<std::string> queue, QWidget* parent = nullptr);

    /// The ids of every waiting request in queue order, this card's included, and of those among
    /// them that are permission requests (not questions): the footer says how many wait, and
    /// offers to approve the permission requests all at once while there are two or more.
    /// Questions are answered one by one, on their own cards.
    void setQueue(std::vector<std::string> queue, std::vector<std::string> approvable);
    const std::string& approvalId() const
    {
        return m_approval.id;
    }
    /// While locked (the screen is locked, or a privacy hold is on) every decision control is
    /// disabled and the card says why.
    void setLock(ApprovalCardModel::Lock lock);
    bool decisionsAllowed() const;
    /// A decision was handed over and the card takes no other.
    bool hasDecided() const
    {
        return m_decided;
    }

    /// A decision key (approve, deny, always allow, bypass) pressed while this card is shown.
    /// Taken through the same one-decision guard as the buttons when the card shows a plain
    /// button for that decision and decisions are allowed; otherwise false and nothing decided
    /// (a question form takes answers, not keys).
    bool takeShortcut(CVDecision decision);

    /// Where the card reads the time it waits before a click or key decides (seconds, never
    /// going back); a steady clock unless set; only the previews and the tests hold the pass.
    void setClock(GateClockPass pass, std::function<double()> clock);
    /// Whether every control of the card has stood on screen unchanged long enough for a click
    /// or key to decide (`DecisionSettle`).
    bool settled() const;
    /// Takes in what the card shows now and draws each control live or waiting; the card does
    /// it itself on every change it sees and as each wait ends.
    void refreshWait();

signals:
    /// A decision was handed over.
    void decided();
    /// Every control of the card has stood on screen unchanged long enough to take a decision;
    /// again after each change.
    void settledOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    QWidget* buildHeader();
    QWidget* buildCommandBlock();
    QWidget* buildPlanBlock();
    /// A row of wide decision buttons; `keyed` rows answer the decision keys.
    QWidget* buildButtonRow(const std::vector<ApprovalCardModel::DecisionButton>& buttons, bool keyed);
    QWidget* buildFooter();
    void refreshFooter();
    void refreshEnabled();
    /// `control` acts (a click, a key, an accessibility press): decides through the gate, with
    /// what the user entered.
    void act(int control, std::vector<std::string> input = {});
    void decide(const DecisionTicket& ticket);

    PendingApproval m_approval;
    /// The request with its texts cut to what the card lays out.
    CVInbound m_shown;
    Actions m_actions;
    std::vector<std::string> m_queue;
    /// The permission requests of the queue: what "Approve all" decides.
    std::vector<std::string> m_approvable;
    QWidget* m_footer = nullptr;
    LinesLabel* m_footerNote = nullptr;
    PlainTextButton* m_approveAll = nullptr;
    int m_approveAllControl = -1;
    ApprovalCardModel::Lock m_lock{};
    LinesLabel* m_lockNote = nullptr;
    bool m_decided = false;
    QColor m_tint;
    /// The gate every decision control of the card goes through.
    DecisionControls* m_gate = nullptr;
    /// The plain buttons shown with their decisions, which the decision keys may take.
    std::vector<std::pair<CVDecision, int>> m_keyed;
    QuestionPrompt* m_prompt = nullptr;
    /// The form's control acting now, between the gate letting it through and its submit.
    int m_acting = -1;
};

} // namespace corvelle
