#pragma once

#include "app/views/PickedLook.h"
#include "app/views/QuestionAnswers.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class LinesLabel;
class ListPages;
class ListScrollArea;
class WideButton;

/// The multiple-choice form of an agent's questions: option rows with Alt-digit keys (desktops
/// keep Super and a digit for themselves) numbered on through the questions, a
/// free-text field per question and the Answer button. It hands one answer per question (or
/// the tapped label alone in the one-tap form) to `submit`.
///
/// An agent may send thousands of options or questions: the form makes its titles, rows and
/// fields in batches, the first at once and each next one as the list is scrolled near the end
/// of what is made (or while what is made does not fill the list's room), so its cost follows
/// what is shown, not what was sent. What is not made yet is counted in the words past the edge.
/// Each batch is a page of its own in the list; a page far from the view is hidden with its room
/// kept, so laying out, drawing, counting and gating what is made cost what is near the view, not
/// every row scrolled past.
///
/// Scrolled past the title of the question whose options are in view, the form keeps that title
/// over the top of the list, so options never show without the question they answer.
class QuestionPrompt final : public QWidget
{
    Q_OBJECT
public:
    using Submit = std::function<void(std::vector<std::string>)>;

    QuestionPrompt(std::vector<CVQuestion> questions, Submit submit, QWidget* parent = nullptr);
    ~QuestionPrompt() override;

    const QuestionAnswers& state() const
    {
        return m_answers;
    }
    /// False disables every option, field and the Answer button (the screen is locked, or the
    /// request was already decided).
    void setDecisionsAllowed(bool allowed);

    /// How an option row is drawn, picked or not, in the current style: a picked option is tinted
    /// and edged in blue, its key badge filled, with a check mark at its end, so a multiple
    /// choice shows what it holds.
    using OptionLook = PickedLook;
    static OptionLook optionLook(bool picked);

    /// The key of an option as its badge shows it: "Alt+1" … "Alt+9"; empty for 0 (no key).
    static QString keyName(int digit);
    /// The same as pressing Alt and `digit`: taps the option with that key, when the gate (if
    /// any) lets its row act.
    void pressDigit(int digit);

    /// What a control of the form does, for the gate it decides through.
    enum class Control
    {
        /// An option row: it picks, or in the one-tap form answers.
        option,
        /// A question's free-text field, whose Return answers.
        field,
        /// The Answer button.
        answer,
    };
    /// The card's decision gate, as the form sees it. Without one every control acts at once.
    struct Gate
    {
        /// Takes in each control as the form makes it (those made before the gate was set at
        /// once, the later batches as they are made) and gives the number the gate knows it by.
        std::function<int(QWidget* control, Control kind)> add;
        /// Asked as the control with that number acts, whichever way (a click, the
        /// accessibility press, its Alt-digit key for an option row, Return for a field):
        /// whether it may.
        std::function<bool(int control)> mayAct;
        /// Whether the control with that number is drawn live now; otherwise it is drawn waiting.
        std::function<bool(int control)> live;
    };
    void setGate(Gate gate);

    /// How many titles, option rows and fields one batch makes: more than the tallest screen
    /// shows of the list at once.
    static constexpr std::size_t kItemBatch = 40;
    /// Makes the next batch now, as scrolling near the end of what is made does; false when every
    /// title, row and field is made already.
    bool makeMore();

    /// The rows and fields made so far (a question's field once its last row is made), for the
    /// panel's tests and previews.
    QList<QWidget*> optionRows(std::size_t question) const;
    QLineEdit* field(std::size_t question) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeBatch();
    void makeTitle(std::size_t question);
    void makeRow(std::size_t question, std::size_t option);
    void makeField(std::size_t question);
    /// Makes the next batch on the event loop's next turn when the list shows, or is scrolled
    /// to within a page of, the end of what is made.
    void makeMoreWhenNeeded();
    /// The page being made, with the room added that parts its next item from what comes before:
    /// wider before a question's title than between a question's own items.
    QVBoxLayout* pageAfterGap(bool startsQuestion);
    QString hiddenWords(bool above) const;
    /// Pins the title of the question whose options are at the top of the list over them while
    /// that title is scrolled away, or pins none.
    void pinTitle();
    int add(QWidget* control, Control kind);
    void tap(std::size_t question, const std::string& label);
    void send(std::vector<std::string> answers);
    void refresh();
    /// The same for the rows from `option` of `question` on, and the fields of the questions from
    /// `question` on.
    void refreshFrom(std::size_t question, std::size_t option);

    QuestionAnswers m_answers;
    Submit m_submit;
    bool mayAct(int control) const;
    bool live(int control) const;

    Gate m_gate;
    bool m_allowed = true;
    WideButton* m_answerButton = nullptr;
    int m_answerControl = -1;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    ListScrollArea* m_scroll = nullptr;
    /// Each question begun so far: its title, rows (with their numbers in the gate) and, once its
    /// rows are all made, its field.
    struct Made
    {
        QWidget* title = nullptr;
        QList<QWidget*> rows;
        std::vector<int> rowControls;
        QLineEdit* field = nullptr;
        int fieldControl = -1;
    };
    std::vector<Made> m_made;
    /// The list's pages, one a batch, and the layout of the page being made.
    std::unique_ptr<ListPages> m_pages;
    QVBoxLayout* m_page = nullptr;
    /// Controls made but not yet given to the gate, by question and option (none for the
    /// question's field): given together once their batch is whole.
    std::vector<std::pair<std::size_t, std::optional<std::size_t>>> m_unregistered;
    bool m_morePending = false;
    /// Laid over the list's top while a title is pinned (no height otherwise), and the step and
    /// title it shows, as the question's own title row shows them; the question they are of.
    QWidget* m_pin = nullptr;
    QWidget* m_pinRow = nullptr;
    LinesLabel* m_pinStep = nullptr;
    LinesLabel* m_pinTitle = nullptr;
    std::optional<std::size_t> m_pinHolds;
    /// The most lines the pinned title shows: two, or one on a list too short for two.
    int m_pinLines = 0;
};

} // namespace corvelle
