#include "app/views/QuestionPrompt.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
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

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <cmath>
#include <optional>

namespace corvelle
{
namespace
{

// The questions take the room the panel has on the screen before they scroll: the panel's own
// cap (a share of the screen's height) is what limits them, not one of their own.
constexpr int kMaxScrollHeight = QWIDGETSIZE_MAX;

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
        row->setContentsMargins(9 + static_cast<int>(m_badge.width()) + 8, 6, 9, 6);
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
        const QString key = QuestionPrompt::keyName(m_digit);
        if (key.isEmpty())
            return;
        const QuestionPrompt::OptionLook look = QuestionPrompt::optionLook(m_picked);
        const QRectF badge(QPointF(9, 6), m_badge);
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

    auto* content = new ListColumn;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 2, 0);
    column->setSpacing(12);
    const auto& list = m_answers.questions();
    for (std::size_t qi = 0; qi < list.size(); ++qi) {
        const CVQuestion& question = list[qi];
        auto* block = new QVBoxLayout;
        block->setSpacing(5);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        if (list.size() >= 2) {
            auto* counter = new LinesLabel(content);
            counter->setFont(CVFont::mono(9.5, QFont::DemiBold));
            counter->setColor(textAt(0.35));
            counter->setMaxLines(1);
            counter->setText(QString::fromStdString(QuestionAnswers::stepText(qi, list.size())));
            counter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            counter->setFixedWidth(int(std::ceil(QFontMetricsF(counter->font()).horizontalAdvance(counter->text())))
                                   + 1);
            titleRow->addWidget(counter, 0, Qt::AlignTop);
        }
        auto* title = new LinesLabel(content);
        title->setFont(CVFont::ui(12, QFont::DemiBold));
        title->setColor(textAt(0.86));
        title->setFlow(TextFlow::prose);
        title->setText(qs(question.question));
        titleRow->addWidget(title, 1);
        block->addLayout(titleRow);
        m_titles.push_back(title);

        QList<QWidget*> rows;
        for (std::size_t oi = 0; oi < question.options.size(); ++oi) {
            const std::string label = question.options[oi].label;
            auto* row = new OptionRow(question.options[oi], m_answers.key(qi, oi), content);
            connect(row, &QAbstractButton::clicked, this, [this, row, qi, label] {
                if (mayAct(row))
                    tap(qi, label);
            });
            block->addWidget(row);
            ScrollCue::markItem(row);
            rows.append(row);
        }
        m_rows.push_back(rows);

        auto* fieldBox = new RoundedBox(QColor(255, 255, 255, 9), 7, QColor(255, 255, 255, 13), content);
        auto* fieldLayout = new QHBoxLayout(fieldBox);
        fieldLayout->setContentsMargins(9, 6, 9, 6);
        auto* field = new QLineEdit(fieldBox);
        field->setFrame(false);
        field->setPlaceholderText(QStringLiteral("Something else\u2026"));
        field->setFont(CVFont::ui(11.8, QFont::Normal));
        DecisionLook::styleField(field);
        fieldLayout->addWidget(field);
        connect(field, &QLineEdit::textEdited, this, [this, qi](const QString& typed) {
            m_answers.setTyped(qi, typed.toStdString());
            refresh();
        });
        connect(field, &QLineEdit::returnPressed, this, [this, field] {
            // Return answers as the Answer button does, under the same gate: the field's own
            // wait, as it stays open for typing.
            auto answers = m_answers.returnPressed();
            if (answers && mayAct(field))
                send(std::move(*answers));
        });
        block->addWidget(fieldBox);
        // The free answer is one more way to answer: counted with the options.
        ScrollCue::markItem(fieldBox);
        m_fields.push_back(field);
        column->addLayout(block);
    }

    // As tall as the questions, and shorter where the panel has less room on the screen: then
    // they scroll, and what a short screen leaves below the edge is named, whole questions
    // first, else options.
    auto* scroll = new ListScrollArea(this);
    scroll->setObjectName(QStringLiteral("questionScroll"));
    scroll->setWidget(content);
    makeTransparent(scroll);
    scroll->setHeights(0, kMaxScrollHeight);
    // A question whose title is out of sight is named whole; of a question in sight, its options
    // and its free answer past the edge, so neither hides behind the other's words. Scrolled,
    // the top edge is told the same way, from the other end: a question is gone above once its
    // free answer is.
    const auto hiddenWords = [this, scroll](bool above) {
        const QWidget* viewport = scroll->viewport();
        const int top = ScrollCue::shownTop(scroll);
        const int bottom = ScrollCue::shownBottom(scroll);
        // Under words, what lies wholly under their band is gone (the band reaches over an option
        // it would cut); what can still be read in part is not counted.
        const bool head = top > 0;
        const bool foot = bottom < viewport->height();
        const auto hidden = [viewport, top, bottom, above, head, foot](const QWidget* widget) {
            const int y = widget->mapTo(viewport, QPoint(0, 0)).y();
            if (above)
                return head ? y + widget->height() <= top : y < top;
            return foot ? y >= bottom : y + widget->height() > bottom;
        };
        int questions = 0;
        int options = 0;
        for (std::size_t qi = 0; qi < m_titles.size(); ++qi) {
            const QWidget* field = m_fields[qi]->parentWidget();
            if (hidden(above ? field : m_titles[qi])) {
                ++questions;
                continue;
            }
            options += int(std::count_if(m_rows[qi].begin(), m_rows[qi].end(), hidden));
            if (!above && hidden(field))
                ++options;
        }
        const QString where = above ? QStringLiteral("above") : QStringLiteral("below");
        const QString questionWords =
            moreText(questions, QStringLiteral("question"), QStringLiteral("questions"), where);
        if (options == 0)
            // Above, what is cut may be only a question's title: still more to see.
            return questionWords.isEmpty() && above ? QStringLiteral("More above") : questionWords;
        if (questions == 0)
            return moreText(options, QStringLiteral("option"), QStringLiteral("options"), where);
        return moreText(options, QStringLiteral("option"), QStringLiteral("options")) + QStringLiteral(" and ")
               + questionWords;
    };
    ScrollCue::setWords(scroll, [hiddenWords] { return hiddenWords(false); });
    ScrollCue::setWordsAbove(scroll, [hiddenWords] { return hiddenWords(true); });
    body->addWidget(scroll);

    // A question scrolled past its title keeps the title over the top of the list while any of its
    // options or its free answer is in view: options never show without the question they answer.
    m_scroll = scroll;
    m_pinnedTitle = new LinesLabel(scroll);
    m_pinnedTitle->setObjectName(QStringLiteral("pinnedTitle"));
    m_pinnedTitle->setFont(CVFont::ui(12, QFont::DemiBold));
    m_pinnedTitle->setColor(textAt(0.86));
    m_pinnedTitle->setFlow(TextFlow::prose);
    // On the panel's black, as the band of words under it.
    m_pinnedTitle->setAutoFillBackground(true);
    QPalette black = m_pinnedTitle->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_pinnedTitle->setPalette(black);
    // No height until a title is pinned: then it is laid over the list on purpose, never in its
    // layout.
    m_pinnedTitle->setGeometry(0, 0, 0, 0);
    LayoutIntent::mark(m_pinnedTitle, LayoutIntent::kOverlaps);
    ScrollCue::setCover(scroll, m_pinnedTitle);
    connect(scroll->verticalScrollBar(), &QAbstractSlider::valueChanged, this, &QuestionPrompt::pinTitle);
    connect(scroll->verticalScrollBar(), &QAbstractSlider::rangeChanged, this, &QuestionPrompt::pinTitle);

    m_answerButton = new WideButton(
        QStringLiteral("Answer"),
        WideButton::Kind::primary,
        std::nullopt,
        [this] {
            if (m_answers.complete() && mayAct(m_answerButton))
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

void QuestionPrompt::setDecisionsAllowed(bool allowed)
{
    m_allowed = allowed;
    refresh();
}

QuestionPrompt::OptionLook QuestionPrompt::optionLook(bool picked)
{
    const auto white = [](double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); };
    QColor border = CVColor::invader();
    border.setAlphaF(0.5f);
    if (picked)
        return {white(0.07), border, white(0.12), CVColor::invader()};
    return {white(0.035), white(0.05), white(0.06), textAt(0.35)};
}

QString QuestionPrompt::keyName(int digit)
{
    return digit >= 1 && digit <= 9 ? QStringLiteral("Alt+%1").arg(digit) : QString();
}

void QuestionPrompt::setGate(Gate gate)
{
    m_gate = std::move(gate);
    refresh();
}

bool QuestionPrompt::mayAct(QWidget* control) const
{
    return !m_gate.mayAct || m_gate.mayAct(control);
}

void QuestionPrompt::pressDigit(int digit)
{
    if (!m_allowed)
        return;
    // The key acts as its option's row: the row's own wait, through the same gate.
    const auto option = m_answers.optionOfKey(digit);
    if (!option || !mayAct(m_rows[option->first][qsizetype(option->second)]))
        return;
    tap(option->first, m_answers.questions()[option->first].options[option->second].label);
}

void QuestionPrompt::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    pinTitle();
}

void QuestionPrompt::pinTitle()
{
    // The question whose free answer is the first still in view: pinned once its title is scrolled
    // past the top edge.
    const QWidget* viewport = m_scroll->viewport();
    std::optional<std::size_t> pinned;
    for (std::size_t qi = 0; qi < m_titles.size(); ++qi) {
        const QWidget* field = m_fields[qi]->parentWidget();
        if (field->mapTo(viewport, QPoint(0, field->height())).y() <= 0)
            continue;
        if (m_titles[qi]->mapTo(viewport, QPoint(0, 0)).y() < 0)
            pinned = qi;
        break;
    }
    const QRect port = viewport->geometry();
    if (!pinned) {
        m_pinnedTitle->setGeometry(port.x(), port.y(), port.width(), 0);
        return;
    }
    m_pinnedTitle->setText(static_cast<const LinesLabel*>(m_titles[*pinned])->text());
    // Its lines and a little room under them, never more than half the list.
    const int height = std::min(m_pinnedTitle->heightForWidth(port.width()) + 4, port.height() / 2);
    m_pinnedTitle->setGeometry(port.x(), port.y(), port.width(), height);
}

QList<QWidget*> QuestionPrompt::optionRows(std::size_t question) const
{
    return question < m_rows.size() ? m_rows[question] : QList<QWidget*>();
}

QLineEdit* QuestionPrompt::field(std::size_t question) const
{
    return question < m_fields.size() ? m_fields[question] : nullptr;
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
    const auto live = [this](QWidget* control) { return m_allowed && (!m_gate.live || m_gate.live(control)); };
    const auto& list = m_answers.questions();
    for (std::size_t qi = 0; qi < list.size(); ++qi) {
        for (qsizetype oi = 0; oi < m_rows[qi].size(); ++oi) {
            auto* row = static_cast<OptionRow*>(m_rows[qi][oi]);
            row->setPicked(m_answers.isPicked(qi, list[qi].options[static_cast<std::size_t>(oi)].label));
            const bool enabled = live(row);
            row->setEnabled(enabled);
            DecisionLook::dim(row, !enabled);
        }
        m_fields[qi]->setEnabled(m_allowed);
    }
    m_answerButton->setVisible(m_answers.showsAnswerButton());
    const bool enabled = live(m_answerButton) && m_answers.complete();
    m_answerButton->setEnabled(enabled);
    DecisionLook::dim(m_answerButton, !enabled);
}

} // namespace corvelle
