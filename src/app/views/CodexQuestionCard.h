#pragma once

#include "core/codex/CodexPendingQuestion.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class CodexQuestions;
class LinesLabel;
class PlainTextButton;

/// The card that answers an open Codex question one item at a time: the item's options as
/// numbered rows, a free-text row, and a button that hides the question (it is then answered in
/// the terminal).
class CodexQuestionCard final : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        /// An option number, or the number one past the last option with the free text.
        std::function<void(std::int64_t option, std::optional<std::string> text)> answer;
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

    /// The parts the tests and the panel look at.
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

private:
    void build();
    void rebuildItem();
    void sendText();
    void refresh();

    CodexPendingQuestion m_question;
    Actions m_actions;
    Delivery m_delivery;
    bool m_allowed = true;
    std::optional<std::int64_t> m_shownIndex;

    LinesLabel* m_stepLabel = nullptr;
    LinesLabel* m_title = nullptr;
    LinesLabel* m_hiddenNote = nullptr;
    QWidget* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<QWidget*> m_optionRows;
    QWidget* m_freeRow = nullptr;
    LinesLabel* m_freeNumber = nullptr;
    QLineEdit* m_field = nullptr;
    PlainTextButton* m_send = nullptr;
    QWidget* m_hideButton = nullptr;
    LinesLabel* m_error = nullptr;
    LinesLabel* m_sending = nullptr;
};

} // namespace corvelle
