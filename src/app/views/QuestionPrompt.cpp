#include "app/views/QuestionPrompt.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/ListPages.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/MoreText.h"
#include "app/kit/PlainText.h"
#include "app/kit/PressFeedbackButton.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/Shapes.h"
#include "app/kit/ShownText.h"
#include "app/kit/TextLines.h"
#include "app/kit/WideButton.h"
#include "app/views/DecisionLook.h"
#include "app/views/LaidOutButton.h"
#include "app/views/RoundedBox.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace corvelle
{
namespace
{

// The questions take the room the panel has on the screen before they scroll: the panel's own
// cap (a share of the screen's height) is what limits them, not one of their own.
constexpr int kMaxScrollHeight = QWIDGETSIZE_MAX;

// The room the column keeps at its right, and under a pinned title over the list.
constexpr int kColumnRight = 2;
constexpr int kUnderPin = 4;

// The room before a question's title, and between a question's own title, options and field.
constexpr int kBetweenQuestions = 12;
constexpr int kWithinQuestion = 5;

// The key badge's least size; it grows with its text at the current text scale.
constexpr double kBadgeWidth = 36;
constexpr double kBadgeHeight = 18;

QFont badgeFont()
{
    return CVFont::mono(9.5, QFont::DemiBold);
}

// As large as the widest key's name needs, so every row's label starts at the same place.
QSizeF badgeSize()
{
    const QFontMetricsF metrics(badgeFont());
    return {std::max(kBadgeWidth, std::ceil(metrics.horizontalAdvance(QuestionPrompt::keyName(9)) + 8)),
            std::max(kBadgeHeight, std::ceil(metrics.height() + 2))};
}

// A question's step ("2 of 3") and its title, as its title row shows them.
LinesLabel* stepLabel(QWidget* parent)
{
    auto* step = new LinesLabel(parent);
    step->setFont(CVFont::mono(9.5, QFont::DemiBold));
    step->setColor(textAt(0.35));
    step->setMaxLines(1);
    step->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return step;
}

void setStep(LinesLabel* step, const QString& text)
{
    step->setText(text);
    step->setFixedWidth(int(std::ceil(QFontMetricsF(step->font()).horizontalAdvance(text))) + 1);
}

LinesLabel* titleLabel(QWidget* parent)
{
    auto* title = new LinesLabel(parent);
    title->setFont(CVFont::ui(12, QFont::DemiBold));
    title->setColor(textAt(0.86));
    title->setFlow(TextFlow::prose);
    return title;
}

// The column of questions: as a `ListColumn`, no least height of its own; and it says when its
// layout has placed its rows, which the scroll area hears of only before (the range it sets on
// the column's new size is signalled while the rows still stand where they were).
class QuestionColumn final : public QWidget
{
public:
    std::function<void()> placed;

    QSize minimumSizeHint() const override
    {
        return {QWidget::minimumSizeHint().width(), 0};
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if ((event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && placed)
            placed();
        return handled;
    }
};

// One option: its key badge, its label and description; the whole row is the button.
class OptionRow final : public LaidOutButton
{
public:
    OptionRow(const CVQuestion::Option& option, int digit, QWidget* parent)
        : LaidOutButton(parent)
        , m_digit(digit)
        , m_badge(badgeSize())
    {
        setAccessibleName(shownLine(option.label));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto* row = new QHBoxLayout(this);
        // Room at the end for the check mark a picked row shows: picking moves no text.
        row->setContentsMargins(9 + static_cast<int>(m_badge.width()) + 8,
                                6,
                                9 + static_cast<int>(std::ceil(PickedLook::checkSide())) + 6,
                                6);
        row->setSpacing(0);
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        const QColor text = CVInterfaceStyle::current().text();
        m_label = new LinesLabel(this);
        m_label->setFont(CVFont::ui(11.8, QFont::Medium));
        m_label->setColor(text);
        m_label->setText(shownLine(option.label));
        column->addWidget(m_label);
        if (option.description && !option.description->empty()) {
            auto* description = new LinesLabel(this);
            description->setFont(CVFont::ui(10.5, QFont::Normal));
            description->setColor(textAt(0.52));
            description->setMaxLines(2);
            description->setFlow(TextFlow::prose);
            description->setText(qs(*option.description));
            column->addWidget(description);
        }
        row->addLayout(column, 1);
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setPicked(bool picked)
    {
        if (picked == m_picked)
            return;
        m_picked = picked;
        update();
    }

protected:
    void paintBackground(QPainter& painter) override
    {
        const QRectF box = rect();
        const QuestionPrompt::OptionLook look = QuestionPrompt::optionLook(m_picked);
        Shapes::fillRoundedRect(painter, box, 7, look.fill);
        Shapes::strokeRoundedRectInside(painter, box, 7, 1.0, look.border);
    }

    void paintContent(QPainter& painter) override
    {
        const QuestionPrompt::OptionLook look = QuestionPrompt::optionLook(m_picked);
        const QRectF badge(QPointF(9, 6), m_badge);
        const double side = PickedLook::checkSide();
        look.paintCheck(painter, QRectF(width() - 9 - side, badge.center().y() - side / 2, side, side));
        const QString key = QuestionPrompt::keyName(m_digit);
        if (key.isEmpty())
            return;
        Shapes::fillRoundedRect(painter, badge, 5, look.badgeFill);
        painter.setFont(badgeFont());
        painter.setPen(look.badgeText);
        painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, key);
    }

private:
    int m_digit;
    QSizeF m_badge;
    bool m_picked = false;
    LinesLabel* m_label = nullptr;
};

} // namespace

QuestionPrompt::QuestionPrompt(std::vector<CVQuestion> questions, Submit submit, QWidget* parent)
    : QWidget(parent)
    , m_answers(std::move(questions))
    , m_submit(std::move(submit))
{
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);

    auto* column = new QuestionColumn;
    m_content = column;
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, kColumnRight, 0);
    // Its pages hold the room between their items themselves.
    m_column->setSpacing(0);

    // As tall as the questions, and shorter where the panel has less room on the screen: then
    // they scroll, and what a short screen leaves below the edge is named, whole questions
    // first, else options.
    m_scroll = new ListScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("questionScroll"));
    m_scroll->setWidget(m_content);
    makeTransparent(m_scroll);
    m_scroll->setHeights(0, kMaxScrollHeight);
    ScrollCue::setWords(m_scroll, [this] { return hiddenWords(false); });
    ScrollCue::setWordsAbove(m_scroll, [this] { return hiddenWords(true); });
    body->addWidget(m_scroll);
    m_pages = std::make_unique<ListPages>(m_scroll, m_column);
    makeBatch();
    // Scrolled near the end of what is made, or with room left below it: the next batch.
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { m_pages->showNearView(); });
    connect(bar, &QScrollBar::valueChanged, this, &QuestionPrompt::makeMoreWhenNeeded);
    connect(bar, &QScrollBar::rangeChanged, this, &QuestionPrompt::makeMoreWhenNeeded);

    // The pinned title, on the colour the cue draws under the list: laid over the list on purpose,
    // never in its layout, and with no height until a title is pinned. A click on it reaches no
    // option; a wheel turn goes on to the list.
    m_pin = new QWidget(m_scroll);
    m_pin->setObjectName(QStringLiteral("pinnedQuestion"));
    m_pin->setAutoFillBackground(true);
    QPalette under = m_pin->palette();
    under.setColor(QPalette::Window, Qt::black);
    m_pin->setPalette(under);
    m_pin->setGeometry(0, 0, 0, 0);
    LayoutIntent::mark(m_pin, LayoutIntent::kOverlaps);
    m_pinRow = new QWidget(m_pin);
    auto* pinLayout = new QHBoxLayout(m_pinRow);
    pinLayout->setContentsMargins(0, 0, 0, 0);
    pinLayout->setSpacing(6);
    m_pinStep = stepLabel(m_pinRow);
    m_pinStep->setVisible(m_answers.questions().size() >= 2);
    pinLayout->addWidget(m_pinStep, 0, Qt::AlignTop);
    m_pinTitle = titleLabel(m_pinRow);
    m_pinTitle->setObjectName(QStringLiteral("pinnedTitle"));
    pinLayout->addWidget(m_pinTitle, 1);
    ScrollCue::setCover(m_scroll, m_pin);
    // After the cue's own: it has taken in the scroll when the title is pinned. A new range comes
    // with the column placed anew, and is taken in once its rows are placed.
    connect(bar, &QScrollBar::valueChanged, this, &QuestionPrompt::pinTitle);
    column->placed = [this] {
        m_pages->showNearView();
        pinTitle();
    };
    m_scroll->viewport()->installEventFilter(this);

    m_answerButton = new WideButton(
        QStringLiteral("Answer"),
        WideButton::Kind::primary,
        std::nullopt,
        [this] {
            if (m_answers.complete() && mayAct(m_answerControl))
                send(m_answers.answers());
        },
        this);
    m_answerButton->setObjectName(QStringLiteral("answerButton"));
    body->addWidget(m_answerButton);

    // The keys act within the panel's window only; each reaches the option whose badge shows it.
    for (int digit = 1; digit <= 9; ++digit) {
        auto* shortcut = new QShortcut(QKeySequence(int(Qt::ALT) | (Qt::Key_0 + digit)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, digit] { pressDigit(digit); });
    }
    refresh();
}

QuestionPrompt::~QuestionPrompt()
{
    // The list is destroyed after the form's own members: nothing of it may call back.
    disconnect(m_scroll->verticalScrollBar(), nullptr, this, nullptr);
    static_cast<QuestionColumn*>(m_content)->placed = nullptr;
    m_scroll->viewport()->removeEventFilter(this);
}

bool QuestionPrompt::makeMore()
{
    const auto& list = m_answers.questions();
    if (m_made.size() >= list.size() && (m_made.empty() || m_made.back().field))
        return false;
    // Only what the batch makes is drawn anew: the question it goes on with, from its next row.
    const std::size_t question = m_made.empty() ? 0 : m_made.size() - (m_made.back().field ? 0 : 1);
    const std::size_t option = question < m_made.size() ? std::size_t(m_made[question].rows.size()) : 0;
    makeBatch();
    refreshFrom(question, option);
    return true;
}

void QuestionPrompt::makeBatch()
{
    const auto& list = m_answers.questions();
    // Each batch is a page of the list; its items hold the room between them themselves.
    m_page = m_pages->add(0);
    for (std::size_t budget = kItemBatch; budget > 0; --budget) {
        if (m_made.empty() || m_made.back().field) {
            if (m_made.size() >= list.size())
                break;
            makeTitle(m_made.size());
            continue;
        }
        const std::size_t question = m_made.size() - 1;
        const std::size_t option = std::size_t(m_made.back().rows.size());
        if (option < list[question].options.size())
            makeRow(question, option);
        else
            makeField(question);
    }
    // The gate takes the batch in once it is whole, so that what it draws on taking a control in
    // never meets a half-made question.
    const auto unregistered = std::exchange(m_unregistered, {});
    for (const auto& [question, option] : unregistered) {
        Made& made = m_made[question];
        if (option)
            made.rowControls[*option] = add(made.rows[qsizetype(*option)], Control::option);
        else
            made.fieldControl = add(made.field, Control::field);
    }
}

void QuestionPrompt::makeTitle(std::size_t qi)
{
    const auto& list = m_answers.questions();
    QWidget* page = m_pages->last();
    Made made;
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    if (list.size() >= 2) {
        auto* counter = stepLabel(page);
        setStep(counter, QString::fromStdString(QuestionAnswers::stepText(qi, list.size())));
        titleRow->addWidget(counter, 0, Qt::AlignTop);
    }
    auto* title = titleLabel(page);
    title->setText(qs(list[qi].question));
    titleRow->addWidget(title, 1);
    pageAfterGap(true)->addLayout(titleRow);
    made.title = title;
    m_made.push_back(std::move(made));
}

void QuestionPrompt::makeRow(std::size_t qi, std::size_t oi)
{
    const CVQuestion& question = m_answers.questions()[qi];
    Made& made = m_made[qi];
    const std::string label = question.options[oi].label;
    const int key = m_answers.key(qi, oi);
    auto* row = new OptionRow(question.options[oi], key, m_pages->last());
    // A row a key taps stays shown, so that its key finds it wherever the list is scrolled.
    if (key > 0)
        m_pages->keepLast();
    connect(row, &QAbstractButton::clicked, this, [this, qi, oi, label] {
        if (mayAct(m_made[qi].rowControls[oi]))
            tap(qi, label);
    });
    pageAfterGap(false)->addWidget(row);
    ScrollCue::markItem(row);
    made.rows.append(row);
    made.rowControls.push_back(-1);
    m_unregistered.emplace_back(qi, oi);
}

void QuestionPrompt::makeField(std::size_t qi)
{
    Made& made = m_made[qi];
    auto* fieldBox = new RoundedBox(QColor(255, 255, 255, 9), 7, QColor(255, 255, 255, 13), m_pages->last());
    auto* fieldLayout = new QHBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(9, 6, 9, 6);
    auto* field = new QLineEdit(fieldBox);
    field->setFrame(false);
    field->setPlaceholderText(QStringLiteral("Something else\u2026"));
    field->setFont(CVFont::ui(11.8, QFont::Normal));
    field->setEnabled(m_allowed);
    DecisionLook::styleField(field);
    fieldLayout->addWidget(field);
    connect(field, &QLineEdit::textEdited, this, [this, qi](const QString& typed) {
        m_answers.setTyped(qi, typed.toStdString());
        refresh();
    });
    connect(field, &QLineEdit::returnPressed, this, [this, qi] {
        // Return answers as the Answer button does, under the same gate: the field's own
        // wait, as it stays open for typing.
        auto answers = m_answers.returnPressed();
        if (answers && mayAct(m_made[qi].fieldControl))
            send(std::move(*answers));
    });
    pageAfterGap(false)->addWidget(fieldBox);
    // The free answer is one more way to answer: counted with the options.
    ScrollCue::markItem(fieldBox);
    made.field = field;
    m_unregistered.emplace_back(qi, std::nullopt);
}

QVBoxLayout* QuestionPrompt::pageAfterGap(bool startsQuestion)
{
    if (m_pages->size() > 1 || m_page->count() > 0)
        m_page->addSpacing(startsQuestion ? kBetweenQuestions : kWithinQuestion);
    return m_page;
}

void QuestionPrompt::makeMoreWhenNeeded()
{
    if (m_morePending || !m_scroll->isVisible())
        return;
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep())
        return;
    const auto& list = m_answers.questions();
    if (m_made.size() >= list.size() && (m_made.empty() || m_made.back().field))
        return;
    // On the next turn: never inside the layout or the scroll that asked.
    m_morePending = true;
    QTimer::singleShot(0, this, [this] {
        m_morePending = false;
        const QScrollBar* bar = m_scroll->verticalScrollBar();
        if (m_scroll->isVisible() && bar->value() >= bar->maximum() - bar->pageStep())
            makeMore();
    });
}

bool QuestionPrompt::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) {
        m_pages->showNearView();
        makeMoreWhenNeeded();
        pinTitle();
    }
    return QWidget::eventFilter(watched, event);
}

QString QuestionPrompt::hiddenWords(bool above) const
{
    // A question whose title is out of sight is named whole; of a question in sight, its options
    // and its free answer past the edge, so neither hides behind the other's words. Scrolled,
    // the top edge is told the same way, from the other end: a question is gone above once its
    // free answer is. What is not made yet lies below everything made.
    const QWidget* viewport = m_scroll->viewport();
    const int top = ScrollCue::shownTop(m_scroll);
    const int bottom = ScrollCue::shownBottom(m_scroll);
    const auto hidden = [viewport, top, bottom, above](const QWidget* widget) {
        return above ? ListPages::goneAbove(widget, viewport, top) : ListPages::goneBelow(widget, viewport, bottom);
    };
    const auto& list = m_answers.questions();
    const auto fieldBoxOf = [](const Made& made) -> const QWidget* {
        return made.field ? made.field->parentWidget() : nullptr;
    };
    // What is gone above is a run at the head of the list, what is gone below one at its foot:
    // each run's end is found by halves, a few looks whatever the list holds.
    int questions = 0;
    int options = 0;
    if (above) {
        // Questions gone whole, then the options gone of the first question left; the questions
        // after it lie below its free answer, which is not gone.
        const auto left = std::partition_point(m_made.begin(), m_made.end(), [&](const Made& made) {
            const QWidget* fieldBox = fieldBoxOf(made);
            return fieldBox && hidden(fieldBox);
        });
        questions = int(left - m_made.begin());
        if (left != m_made.end())
            options = ListPages::countAbove(left->rows, viewport, top);
    } else {
        // Questions whose titles are gone or not made yet, then of the last question whose title
        // is not gone, its options gone or not made yet and its free answer; the questions before
        // it lie above its title, which is not gone.
        const auto gone =
            std::partition_point(m_made.begin(), m_made.end(), [&](const Made& made) { return !hidden(made.title); });
        questions = int(m_made.end() - gone) + int(list.size() - m_made.size());
        if (gone != m_made.begin()) {
            const Made& made = *(gone - 1);
            const std::size_t qi = std::size_t(gone - 1 - m_made.begin());
            options = ListPages::countBelow(made.rows, viewport, bottom) + int(list[qi].options.size())
                      - int(made.rows.size());
            const QWidget* fieldBox = fieldBoxOf(made);
            if (!fieldBox || hidden(fieldBox))
                ++options;
        }
    }
    const QString where = above ? QStringLiteral("above") : QStringLiteral("below");
    const QString questionWords = moreText(questions, QStringLiteral("question"), QStringLiteral("questions"), where);
    if (options == 0)
        // Above, what is cut may be only a question's title: still more to see.
        return questionWords.isEmpty() && above ? QStringLiteral("More above") : questionWords;
    if (questions == 0)
        return moreText(options, QStringLiteral("option"), QStringLiteral("options"), where);
    return moreText(options, QStringLiteral("option"), QStringLiteral("options")) + QStringLiteral(" and ")
           + questionWords;
}

void QuestionPrompt::pinTitle()
{
    const QWidget* viewport = m_scroll->viewport();
    const QRect port = viewport->geometry();
    const auto cover = [this, port](int reach) { m_pin->setGeometry(port.x(), port.y(), port.width(), reach); };
    // What the head of the list leaves in view with nothing pinned.
    cover(0);
    if (!ScrollCue::showsAbove(m_scroll))
        return;
    const int top = ScrollCue::shownTop(m_scroll);
    // The question of the first option or free answer in view: the first whose free answer is
    // not gone (the questions before it are counted gone whole). Its title, once under the words
    // above or past the edge, is pinned.
    const auto left = std::partition_point(m_made.begin(), m_made.end(), [viewport, top](const Made& made) {
        return made.field && ListPages::goneAbove(made.field->parentWidget(), viewport, top);
    });
    const std::size_t qi = std::size_t(left - m_made.begin());
    if (qi >= m_made.size() || ListPages::standIn(m_made[qi].title)->mapTo(viewport, QPoint(0, 0)).y() >= top)
        return;
    if (m_pinHolds != qi) {
        m_pinHolds = qi;
        const auto& list = m_answers.questions();
        if (list.size() >= 2)
            setStep(m_pinStep, QString::fromStdString(QuestionAnswers::stepText(qi, list.size())));
        m_pinTitle->setText(qs(list[qi].question));
    }
    // Two lines at most, one where two would take more than half the list.
    const int rowWidth = port.width() - kColumnRight;
    const auto rowHeight = [this, rowWidth](int lines) {
        if (lines != m_pinLines) {
            m_pinLines = lines;
            m_pinTitle->setMaxLines(lines);
        }
        return m_pinRow->heightForWidth(rowWidth);
    };
    const int twoLines = rowHeight(2);
    const int row = twoLines + kUnderPin > port.height() / 2 ? rowHeight(1) : twoLines;
    m_pinRow->setGeometry(0, 0, rowWidth, row);
    cover(row + kUnderPin);
    // Its last option, the free answer, gone under the words the pinned title pushes down: the
    // question is leaving. Its title goes, and the cover, blank, reaches as far as the words above
    // must to hide the free answer whole, so the question is gone whole, never shown by its free
    // answer alone.
    const QLineEdit* field = m_made[qi].field;
    if (!field || !ListPages::goneAbove(field->parentWidget(), viewport, ScrollCue::shownTop(m_scroll)))
        return;
    const QWidget* fieldBox = field->parentWidget();
    m_pinHolds.reset();
    m_pinStep->setText(QString());
    m_pinTitle->setText(QString());
    cover(std::max(0, fieldBox->mapTo(viewport, QPoint(0, fieldBox->height())).y() - ScrollCue::wordsHeight(m_scroll)));
}

void QuestionPrompt::setDecisionsAllowed(bool allowed)
{
    m_allowed = allowed;
    refresh();
}

QuestionPrompt::OptionLook QuestionPrompt::optionLook(bool picked)
{
    return PickedLook::of(picked);
}

QString QuestionPrompt::keyName(int digit)
{
    return digit >= 1 && digit <= 9 ? QStringLiteral("Alt+%1").arg(digit) : QString();
}

void QuestionPrompt::setGate(Gate gate)
{
    m_gate = std::move(gate);
    // Every control made so far, in the order made, then the Answer button.
    m_unregistered.clear();
    for (Made& made : m_made) {
        for (qsizetype row = 0; row < made.rows.size(); ++row)
            made.rowControls[std::size_t(row)] = add(made.rows[row], Control::option);
        if (made.field)
            made.fieldControl = add(made.field, Control::field);
    }
    m_answerControl = add(m_answerButton, Control::answer);
    refresh();
}

int QuestionPrompt::add(QWidget* control, Control kind)
{
    return m_gate.add ? m_gate.add(control, kind) : -1;
}

bool QuestionPrompt::mayAct(int control) const
{
    return !m_gate.mayAct || m_gate.mayAct(control);
}

bool QuestionPrompt::live(int control) const
{
    return m_allowed && (!m_gate.live || m_gate.live(control));
}

void QuestionPrompt::pressDigit(int digit)
{
    if (!m_allowed)
        return;
    // The key acts as its option's row: the row's own wait, through the same gate. A row not
    // made yet is not on screen, and its key does nothing.
    const auto option = m_answers.optionOfKey(digit);
    if (!option || option->first >= m_made.size() || option->second >= m_made[option->first].rowControls.size()
        || !mayAct(m_made[option->first].rowControls[option->second]))
        return;
    tap(option->first, m_answers.questions()[option->first].options[option->second].label);
}

QList<QWidget*> QuestionPrompt::optionRows(std::size_t question) const
{
    return question < m_made.size() ? m_made[question].rows : QList<QWidget*>();
}

QLineEdit* QuestionPrompt::field(std::size_t question) const
{
    return question < m_made.size() ? m_made[question].field : nullptr;
}

void QuestionPrompt::tap(std::size_t question, const std::string& label)
{
    if (!m_allowed)
        return;
    if (auto answers = m_answers.tap(question, label)) {
        send(std::move(*answers));
        return;
    }
    refresh();
}

void QuestionPrompt::send(std::vector<std::string> answers)
{
    if (!m_allowed)
        return;
    if (m_submit)
        m_submit(std::move(answers));
}

void QuestionPrompt::refresh()
{
    refreshFrom(0, 0);
}

void QuestionPrompt::refreshFrom(std::size_t question, std::size_t option)
{
    const auto& list = m_answers.questions();
    for (std::size_t qi = question; qi < m_made.size(); ++qi) {
        const Made& made = m_made[qi];
        for (qsizetype oi = qi == question ? qsizetype(option) : 0; oi < made.rows.size(); ++oi) {
            auto* row = static_cast<OptionRow*>(made.rows[oi]);
            row->setPicked(m_answers.isPicked(qi, list[qi].options[static_cast<std::size_t>(oi)].label));
            const bool enabled = live(made.rowControls[std::size_t(oi)]);
            row->setEnabled(enabled);
            DecisionLook::dim(row, !enabled);
        }
        if (made.field)
            made.field->setEnabled(m_allowed);
    }
    m_answerButton->setVisible(m_answers.showsAnswerButton());
    const bool enabled = live(m_answerControl) && m_answers.complete();
    m_answerButton->setEnabled(enabled);
    DecisionLook::dim(m_answerButton, !enabled);
}

} // namespace corvelle
