#pragma once

#include "app/services/PendingApproval.h"
#include "app/views/DecisionSettle.h"
#include "core/protocol/CVDecision.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace corvelle
{

class EventStore;
namespace ApprovalCardModel
{
struct DecisionButton;
}
class LinesLabel;
class PlainTextButton;
class QuestionPrompt;
class ShownOnScreen;

/// The card of one pending permission request: who asks, what would run, how risky it is, and
/// the decisions. Each decision goes to the store; the card takes one decision only, so a
/// double click or a click and a key cannot decide twice.
class ApprovalCard final : public QWidget
{
    Q_OBJECT
public:
    /// Where the card's decisions go.
    struct Actions
    {
        std::function<void(CVDecision, std::optional<std::vector<std::string>>)> resolve;
        std::function<void(std::vector<std::string>)> answer;
        /// Allows exactly the requests named, the ones the footer counted on screen.
        std::function<void(std::vector<std::string>)> approveAll;
    };

    /// Decisions go to `store`: `resolve` with this request, `answer` with this request, and
    /// `approveRequests` with the ids the footer's count showed. The footer follows the store's
    /// queue live. When the store puts the request back in the queue (an undone decision), the
    /// card takes a decision again.
    ApprovalCard(PendingApproval approval, EventStore& store, QWidget* parent = nullptr);
    /// Decisions go to `actions` (previews); the footer counts `queue` until `setQueue`.
    ApprovalCard(PendingApproval approval, Actions actions, std::vector<std::string> queue, QWidget* parent = nullptr);

    /// The ids of every waiting request in queue order, this card's included: the footer says
    /// how many and offers to approve them all while there is more than one.
    void setQueue(std::vector<std::string> queue);
    const std::string& approvalId() const
    {
        return m_approval.id;
    }
    /// False while the screen is locked: every decision control is disabled.
    void setDecisionsAllowed(bool allowed);
    bool decisionsAllowed() const
    {
        return m_allowed;
    }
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
    /// going back); a steady clock unless set.
    void setClock(std::function<double()> clock);
    /// Whether the card has stood on screen unchanged long enough for a click or key to decide
    /// (`DecisionSettle`).
    bool settled() const;

signals:
    /// A decision was handed over.
    void decided();
    /// The card has stood on screen unchanged long enough to take a decision; again after each
    /// change.
    void settledOnScreen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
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
    void decide(const std::function<void()>& action);
    void refreshEnabled();
    /// A decision control: its presses go to the settle, and it is disabled with the others.
    void watchControl(QWidget* control);
    /// Tells the settle what the card shows now.
    void observe();
    void waitForSettle();
    std::vector<int> pictureNow() const;
    /// Whether the click on the `control`-th decision control that just ended is one to take.
    bool clickTaken(qsizetype control);
    double now() const;

    PendingApproval m_approval;
    /// The request with its texts cut to what the card lays out.
    CVInbound m_shown;
    Actions m_actions;
    std::vector<std::string> m_queue;
    QWidget* m_footer = nullptr;
    LinesLabel* m_footerNote = nullptr;
    PlainTextButton* m_approveAll = nullptr;
    ShownOnScreen* m_approveAllShown = nullptr;
    bool m_allowed = true;
    bool m_decided = false;
    QColor m_tint;
    QList<QPointer<QWidget>> m_controls;
    /// The decisions of the plain buttons shown, which the decision keys may take.
    std::vector<CVDecision> m_keyDecisions;
    QuestionPrompt* m_prompt = nullptr;
    /// The question form's option rows and Answer button: an answer decides the request too, so
    /// a click on them counts under the same rule as a decision button's.
    QList<QPointer<QWidget>> m_answerControls;
    DecisionSettle m_settle;
    std::function<double()> m_clock;
    QTimer* m_settleTimer = nullptr;
};

} // namespace corvelle
