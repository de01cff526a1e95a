#pragma once

#include "app/views/QuestionAnswers.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class LinesLabel;
class WideButton;

/// The multiple-choice form of an agent's questions: option rows with Alt-digit keys (desktops
/// keep Super and a digit for themselves) numbered on through the questions, a
/// free-text field per question and the Answer button. It hands one answer per question (or
/// the tapped label alone in the one-tap form) to `submit`.
class QuestionPrompt final : public QWidget
{
    Q_OBJECT
public:
    using Submit = std::function<void(std::vector<std::string>)>;

    QuestionPrompt(std::vector<CVQuestion> questions, Submit submit, QWidget* parent = nullptr);

    const QuestionAnswers& state() const
    {
        return m_answers;
    }
    /// False disables every option, field and the Answer button (the screen is locked, or the
    /// request was already decided).
    void setDecisionsAllowed(bool allowed);

    /// How an option row is drawn, picked or not, in the current style: a picked option has a
    /// brighter ground, a blue edge and its key in blue, so a multiple choice shows what it holds.
    struct OptionLook
    {
        QColor fill;
        QColor border;
        QColor badgeFill;
        QColor badgeText;
    };
    static OptionLook optionLook(bool picked);

    /// The key of an option as its badge shows it: "Alt+1" … "Alt+9"; empty for 0 (no key).
    static QString keyName(int digit);
    /// The same as pressing Alt and `digit`: taps the option with that key, when the gate (if
    /// any) lets its row act.
    void pressDigit(int digit);

    /// The card's decision gate, as the form sees it. Without one every control acts at once.
    struct Gate
    {
        /// Asked as `control` acts, whichever way (a click, the accessibility press, its Alt-digit
        /// key for an option row, Return for a field): whether it may.
        std::function<bool(QWidget* control)> mayAct;
        /// Whether `control` is drawn live now; otherwise it is drawn waiting.
        std::function<bool(QWidget* control)> live;
    };
    void setGate(Gate gate);

    /// The rows and fields, for the panel's tests and previews.
    QList<QWidget*> optionRows(std::size_t question) const;
    QLineEdit* field(std::size_t question) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void pinTitle();
    void tap(std::size_t question, const std::string& label);
    void send(std::vector<std::string> answers);
    void refresh();

    QuestionAnswers m_answers;
    Submit m_submit;
    bool mayAct(QWidget* control) const;

    Gate m_gate;
    bool m_allowed = true;
    WideButton* m_answerButton = nullptr;
    std::vector<QList<QWidget*>> m_rows;
    std::vector<QLineEdit*> m_fields;
    /// Each question's title, to tell whole questions past the list's edge.
    std::vector<QWidget*> m_titles;
    QAbstractScrollArea* m_scroll = nullptr;
    /// The title of the question in view whose own title is scrolled away, over the list's top.
    LinesLabel* m_pinnedTitle = nullptr;
};

} // namespace corvelle
