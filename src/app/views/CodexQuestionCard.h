#pragma once

#include "app/kit/ListPages.h"
#include "app/services/DecisionTicket.h"
#include "app/views/GateClockPass.h"
#include "core/codex/CodexPendingQuestion.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class CodexQuestions;
class DecisionControls;
class LinesLabel;
class PlainTextButton;

/// The card that answers an open Codex question one item at a time: the item's options as
/// numbered rows, a free-text row, and a button that hides the question (it is then answered in
/// the terminal). Every row, Send and Return answer through the card's decision gate: only once
/// they have stood unchanged on screen, so a click or key aimed at one item never answers the
/// next one that takes its place. An item's rows are made in batches, the next as the list is
/// scrolled near the end of what is made, each batch a page of the list that hides while far from
/// the view, and the options not made yet are counted in the words below the list.
class CodexQuestionCard final : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        /// The gate's ticket: an option number, or the number one past the last option with the
        /// free text as its input.
        std::function<void(const DecisionTicket&)> answer;
        std::function<void()> hide;
    };
    /// What the card shows of the store's delivery.
    struct Delivery
    {
        std::int64_t step = 0;
        bool sending = false;
        std::optional<std::string> error;
    };

    /// Answers go to `questions.answer` with this question; the hide button hides it while it is
    /// the open question. The card follows the step, sending state and error of `questions`.
    CodexQuestionCard(CodexQuestions& questions, CodexPendingQuestion question, QWidget* parent = nullptr);
    /// Answers and the hide button go to `actions` (previews); `setDelivery` sets what shows.
    CodexQuestionCard(CodexPendingQuestion question, Actions actions, QWidget* parent = nullptr);

    const CodexPendingQuestion& question() const
    {
        return m_question;
    }
    void setDelivery(const Delivery& delivery);
    /// False while the screen is locked: options, the text field and Send are disabled.
    void setDecisionsAllowed(bool allowed);
    /// Where the card reads the time it waits before a click or key answers (seconds, never
    /// going back); a steady clock unless set; only the previews and the tests hold the pass.
    void setClock(GateClockPass pass, std::function<double()> clock);
    /// Whether every answering control has stood on screen unchanged long enough to answer.
    bool settled() const;
    /// Takes in what the card shows now and draws each control live or waiting.
    void refreshWait();

    /// The parts the tests and the panel look at (the option rows made so far).
    QList<QWidget*> optionRows() const
    {
        return m_optionRows;
    }
    QLineEdit* field() const
    {
        return m_field;
    }
    QWidget* sendButton() const;
    QWidget* hideButton() const
    {
        return m_hideButton;
    }
    /// The step label, the item title, the error and the sending line as shown (empty when hidden).
    QString stepLabelText() const;
    QString titleText() const;
    QString errorText() const;
    bool showsSending() const;
    /// The option drawn picked: the one whose answer is on its way, while it is.
    std::optional<std::int64_t> pickedOption() const;
    /// Sets the option of the shown item whose answer was sent last; a row that answers sets it
    /// itself, a preview through this.
    void setSentOption(std::optional<std::int64_t> option);

private:
    void build();
    void rebuildItem();
    /// Makes the next batch of the shown item's option rows; false when all are made.
    bool makeMoreRows();
    void refresh();
    /// What answering option `option` of the shown step decides.
    Decides answerOf(std::int64_t option) const;
    void answer(int control, std::vector<std::string> input = {});

    CodexPendingQuestion m_question;
    Actions m_actions;
    Delivery m_delivery;
    bool m_allowed = true;
    std::optional<std::int64_t> m_shownIndex;
    /// The option of the shown item the card last sent an answer for.
    std::optional<std::int64_t> m_sentOption;

    LinesLabel* m_stepLabel = nullptr;
    LinesLabel* m_title = nullptr;
    LinesLabel* m_hiddenNote = nullptr;
    QWidget* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    /// The pages the rows are made in, one a batch, before the free-text row.
    std::unique_ptr<ListPages> m_pages;
    QList<QWidget*> m_optionRows;
    QWidget* m_freeRow = nullptr;
    LinesLabel* m_freeNumber = nullptr;
    QLineEdit* m_field = nullptr;
    PlainTextButton* m_send = nullptr;
    QWidget* m_hideButton = nullptr;
    LinesLabel* m_error = nullptr;
    LinesLabel* m_sending = nullptr;
    /// The gate the rows, Send and Return answer through.
    DecisionControls* m_gate = nullptr;
    std::vector<int> m_rowControls;
    int m_sendControl = -1;
    int m_fieldControl = -1;
    bool m_morePending = false;
};

} // namespace corvelle
