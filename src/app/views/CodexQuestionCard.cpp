#include "app/views/CodexQuestionCard.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FontSpec.h"
#include "app/kit/MoreText.h"
#include "app/kit/PlainText.h"
#include "app/kit/PressFeedbackButton.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/CodexQuestions.h"
#include "app/views/CappedScrollArea.h"
#include "app/views/CodexCardModel.h"
#include "app/views/DecisionControls.h"
#include "app/views/DecisionLook.h"
#include "app/views/LaidOutButton.h"
#include "app/views/PickedLook.h"
#include "app/views/PlainTextButton.h"
#include "app/views/RoundedBox.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

constexpr int kMaxOptionsHeight = 260;
// Options made at a time: the first batch at once, the next as the list is scrolled near the end
// of what is made, so that an item of thousands of options costs what is shown of it.
constexpr std::size_t kRowBatch = 24;

constexpr auto label = &linesLabel;

void fitWidth(LinesLabel* label)
{
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    label->setFixedWidth(int(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) + 1);
}

// One numbered option; the whole row is the button.
class OptionRow final : public LaidOutButton
{
public:
    OptionRow(int number, const QString& text, QWidget* parent)
        : LaidOutButton(parent)
    {
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        auto* row = new QHBoxLayout(this);
        // Room at the end for the check mark of the row whose answer is on its way.
        row->setContentsMargins(10, 7, 10 + static_cast<int>(std::ceil(PickedLook::checkSide())) + 6, 7);
        row->setSpacing(8);
        auto* numberLabel = label(
            QString::number(number), CVFont::mono(11, QFont::DemiBold), CVInterfaceStyle::current().accent(), 1, this);
        fitWidth(numberLabel);
        row->addWidget(numberLabel, 0, Qt::AlignVCenter);
        row->addWidget(label(text, CVFont::ui(11.8, QFont::Medium), CVInterfaceStyle::current().text(), 0, this),
                       1,
                       Qt::AlignVCenter);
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
        if (!m_picked) {
            Shapes::fillRoundedRect(painter, rect(), 7, QColor(255, 255, 255, 15));
            return;
        }
        const PickedLook look = PickedLook::of(true);
        Shapes::fillRoundedRect(painter, rect(), 7, look.fill);
        Shapes::strokeRoundedRectInside(painter, rect(), 7, 1.0, look.border);
    }
    void paintContent(QPainter& painter) override
    {
        const double side = PickedLook::checkSide();
        PickedLook::of(m_picked).paintCheck(painter, QRectF(width() - 10 - side, (height() - side) / 2, side, side));
    }

private:
    bool m_picked = false;
};

// The round "xmark" button that hides the question.
class HideButton final : public PressFeedbackButton
{
public:
    explicit HideButton(QWidget* parent)
        : PressFeedbackButton(parent)
    {
        const int side = static_cast<int>(std::ceil(CVFont::scaledSize(20)));
        setFixedSize(side, side);
        setToolTip(QStringLiteral("Hide \u2014 answer in the terminal instead"));
        setAccessibleName(toolTip());
    }

protected:
    void paintBackground(QPainter& painter) override
    {
        Shapes::fillCapsule(painter, rect(), QColor(255, 255, 255, isEnabled() ? 18 : 8));
    }

    void paintContent(QPainter& painter) override
    {
        // The mark grows with the text scale, as the card's text does; faint while an answer is
        // on its way and the card cannot be hidden.
        SymbolIcon::paint(
            painter, rect(), QStringLiteral("xmark"), CVFont::scaledSize(9), textAt(isEnabled() ? 0.52 : 0.22));
    }
};

} // namespace

CodexQuestionCard::CodexQuestionCard(CodexQuestions& questions, CodexPendingQuestion question, QWidget* parent)
    : QWidget(parent)
    , m_question(std::move(question))
{
    QPointer<CodexQuestions> target(&questions);
    m_actions.answer = [target](const DecisionTicket& ticket) {
        if (target)
            target->answer(ticket);
    };
    // Only the question this card shows is hidden; a newer one the card never showed stays.
    m_actions.hide = [this, target] {
        if (target && target->question() && target->question()->id == m_question.id)
            target->hide();
    };
    const auto follow = [this, target] {
        if (target)
            setDelivery({target->step(), target->sendingAnswer(), target->answerError()});
    };
    connect(&questions, &CodexQuestions::changed, this, follow);
    build();
    follow();
}

CodexQuestionCard::CodexQuestionCard(CodexPendingQuestion question, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_question(std::move(question))
    , m_actions(std::move(actions))
{
    build();
    rebuildItem();
    refresh();
}

void CodexQuestionCard::build()
{
    // The card's name for the gate: the question and the item shown. Rows replaced in place for
    // the next item are a new card to it.
    m_gate = new DecisionControls(this, [this] {
        return m_question.id + "-" + (m_shownIndex ? std::to_string(*m_shownIndex) : std::string("none"));
    });
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* column = new QVBoxLayout(this);
    // The panel's content insets, as the approval card keeps them: clear of the panel's sides
    // and of its rounded bottom corners, as much room below the last row as beside it.
    constexpr int kSideInset = 20;
    column->setContentsMargins(kSideInset, 4, kSideInset, kSideInset);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new AgentIcon(QStringLiteral("codex"), 18, this), 0, Qt::AlignVCenter);
    auto* asking = label(QStringLiteral("Codex is asking"),
                         CVFont::ui(12.5, QFont::DemiBold),
                         CVInterfaceStyle::current().accent(),
                         1,
                         this);
    fitWidth(asking);
    header->addWidget(asking, 0, Qt::AlignVCenter);
    m_stepLabel = label(QString(), CVFont::mono(10, QFont::DemiBold), textAt(0.35), 1, this);
    header->addWidget(m_stepLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addSpacing(8);
    auto* hide = new HideButton(this);
    connect(hide, &QAbstractButton::clicked, this, [this] {
        if (m_actions.hide)
            m_actions.hide();
    });
    m_hideButton = hide;
    header->addWidget(hide, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_title = label(QString(), CVFont::ui(12, QFont::Normal), CVInterfaceStyle::current().accent(), 0, this);
    column->addWidget(m_title);
    m_hiddenNote = label(QString(), CVFont::ui(10.5, QFont::Medium), CVColor::amber(), 0, this);
    m_hiddenNote->setObjectName(QStringLiteral("hiddenCharactersNote"));
    m_hiddenNote->hide();
    column->addWidget(m_hiddenNote);

    auto* content = new QWidget;
    m_rowsLayout = new QVBoxLayout(content);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(5);

    auto* freeRow = new RoundedBox(QColor(255, 255, 255, 9), 7, QColor(), content);
    auto* freeLayout = new QHBoxLayout(freeRow);
    freeLayout->setContentsMargins(10, 7, 10, 7);
    freeLayout->setSpacing(8);
    m_freeNumber = label(QString(), CVFont::mono(11, QFont::DemiBold), textAt(0.35), 1, freeRow);
    freeLayout->addWidget(m_freeNumber, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(freeRow);
    m_field->setFrame(false);
    m_field->setFont(CVFont::ui(11.8, QFont::Normal));
    DecisionLook::styleField(m_field);
    freeLayout->addWidget(m_field, 1);
    m_send = new PlainTextButton(
        QStringLiteral("Send"), CVFont::ui(11, QFont::DemiBold), CVInterfaceStyle::current().accent(), {}, freeRow);
    freeLayout->addWidget(m_send);
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(
        m_field, &QLineEdit::returnPressed, this, [this] { answer(m_fieldControl, {m_field->text().toStdString()}); });
    connect(
        m_send, &QAbstractButton::clicked, this, [this] { answer(m_sendControl, {m_field->text().toStdString()}); });
    m_freeRow = freeRow;
    m_rowsLayout->addWidget(freeRow);

    auto* scroll = new CappedScrollArea(content, kMaxOptionsHeight, this);
    m_pages = std::make_unique<ListPages>(scroll, m_rowsLayout);
    ScrollCue::markItem(freeRow);
    // Counted here, not by the cue, which sees only the pages shown: the rows in order, then the
    // free-text row after them.
    scroll->setWordsBelow([this, scroll] {
        const QWidget* viewport = scroll->viewport();
        const int bottom = ScrollCue::shownBottom(scroll);
        // The options not made yet lie below too.
        const CodexPendingQuestion::Item* item = CodexCardModel::currentItem(m_question, m_delivery.step);
        const int unmade = item ? int(item->options.size()) - int(m_optionRows.size()) : 0;
        return moreText(ListPages::countBelow(m_optionRows, viewport, bottom)
                            + (ListPages::goneBelow(m_freeRow, viewport, bottom) ? 1 : 0) + std::max(unmade, 0),
                        QStringLiteral("option"),
                        QStringLiteral("options"),
                        QStringLiteral("below"));
    });
    ScrollCue::setWordsAbove(scroll, [this, scroll] {
        const QWidget* viewport = scroll->viewport();
        const int top = ScrollCue::shownTop(scroll);
        return moreText(ListPages::countAbove(m_optionRows, viewport, top)
                            + (ListPages::goneAbove(m_freeRow, viewport, top) ? 1 : 0),
                        QStringLiteral("option"),
                        QStringLiteral("options"),
                        QStringLiteral("above"));
    });
    m_scroll = scroll;
    column->addWidget(m_scroll);
    const auto makeMoreWhenNeeded = [this, scroll] {
        const QScrollBar* bar = scroll->verticalScrollBar();
        if (m_morePending || !scroll->isVisible() || bar->value() < bar->maximum() - bar->pageStep())
            return;
        // On the next turn: never inside the layout or the scroll that asked.
        m_morePending = true;
        QTimer::singleShot(0, this, [this, scroll] {
            m_morePending = false;
            const QScrollBar* bar = scroll->verticalScrollBar();
            if (scroll->isVisible() && bar->value() >= bar->maximum() - bar->pageStep())
                makeMoreRows();
        });
    };
    const auto showNearView = [this] { m_pages->showNearView(); };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, showNearView);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, showNearView);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, makeMoreWhenNeeded);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, makeMoreWhenNeeded);

    m_error = label(QString(), CVFont::ui(11, QFont::Normal), CVColor::stop(), 0, this);
    column->addWidget(m_error);
    m_sending = label(QStringLiteral("Sending to Codex\u2026"), CVFont::ui(11, QFont::Normal), textAt(0.52), 1, this);
    column->addWidget(m_sending);
}

void CodexQuestionCard::setDelivery(const Delivery& delivery)
{
    m_delivery = delivery;
    rebuildItem();
    // What each control answers names the step it answers: a step that moves on restarts them.
    if (const CodexPendingQuestion::Item* item = CodexCardModel::currentItem(m_question, m_delivery.step)) {
        for (std::size_t k = 0; k < m_rowControls.size(); ++k)
            m_gate->setDecides(m_rowControls[k], answerOf(std::int64_t(k)));
        m_gate->setDecides(m_sendControl, answerOf(std::int64_t(item->options.size())));
        m_gate->setDecides(m_fieldControl, answerOf(std::int64_t(item->options.size())));
    }
    refresh();
}

void CodexQuestionCard::setDecisionsAllowed(bool allowed)
{
    m_allowed = allowed;
    refresh();
}

void CodexQuestionCard::rebuildItem()
{
    const CodexPendingQuestion::Item* item = CodexCardModel::currentItem(m_question, m_delivery.step);
    if (!item) {
        // Nothing to answer here: the header, its hide button and where to answer instead.
        m_title->setText(CodexCardModel::nothingToAnswer());
        m_title->show();
        m_hiddenNote->hide();
        m_scroll->hide();
        m_stepLabel->hide();
        m_shownIndex.reset();
        m_rowControls.clear();
        m_sendControl = m_fieldControl = -1;
        m_gate->clear();
        return;
    }
    if (m_shownIndex == item->index)
        return;
    m_sentOption.reset();
    // A new item starts with an empty answer field.
    if (m_shownIndex)
        m_field->clear();
    m_shownIndex = item->index;
    // The step can move on inside a row's own click (a delivery that finishes at once), so the
    // old rows go once that click has returned.
    m_pages->clear();
    m_optionRows.clear();
    m_rowControls.clear();
    m_gate->clear();
    makeMoreRows();
    // The free text answers one past the last option: Send, and Return in the field (which stays
    // open for typing while it waits).
    m_sendControl = m_gate->add(m_send, answerOf(std::int64_t(item->options.size())));
    m_fieldControl =
        m_gate->add(m_field, answerOf(std::int64_t(item->options.size())), DecisionControls::Kind::keyOnly);
    m_freeNumber->setText(QString::number(item->options.size() + 1));
    fitWidth(m_freeNumber);
    m_field->setPlaceholderText(CodexCardModel::placeholder(*item));
    m_title->setText(qs(item->title));
    m_title->show();
    const auto hidden = CodexCardModel::hiddenCharactersNote(*item);
    m_hiddenNote->setText(hidden.value_or(QString()));
    m_hiddenNote->setAccessibleName(hidden.value_or(QString()));
    m_hiddenNote->setVisible(hidden.has_value());
    const auto step = CodexCardModel::stepLabel(m_question, m_delivery.step);
    m_stepLabel->setText(step.value_or(QString()));
    fitWidth(m_stepLabel);
    m_stepLabel->setVisible(step.has_value());
}

bool CodexQuestionCard::makeMoreRows()
{
    const CodexPendingQuestion::Item* item = CodexCardModel::currentItem(m_question, m_delivery.step);
    if (!item || std::size_t(m_optionRows.size()) >= item->options.size())
        return false;
    const std::size_t end = std::min(item->options.size(), std::size_t(m_optionRows.size()) + kRowBatch);
    QVBoxLayout* page = m_pages->add(m_rowsLayout->spacing());
    for (std::size_t k = std::size_t(m_optionRows.size()); k < end; ++k) {
        auto* row = new OptionRow(int(k) + 1, qs(item->options[k]), m_pages->last());
        page->addWidget(row);
        ScrollCue::markItem(row);
        m_optionRows.append(row);
        const int control = m_gate->add(row, answerOf(std::int64_t(k)));
        m_rowControls.push_back(control);
        connect(row, &QAbstractButton::clicked, this, [this, control] { answer(control); });
    }
    return true;
}

Decides CodexQuestionCard::answerOf(std::int64_t option) const
{
    Decides decides;
    decides.kind = Decides::Kind::codexAnswer;
    decides.ids = {m_question.id};
    decides.step = m_delivery.step;
    decides.option = option;
    return decides;
}

void CodexQuestionCard::answer(int control, std::vector<std::string> input)
{
    if (!m_allowed || m_delivery.sending || !m_actions.answer)
        return;
    const CodexPendingQuestion::Item* item = CodexCardModel::currentItem(m_question, m_delivery.step);
    if (!item)
        return;
    // Free text: trimmed, and nothing at all when blank. The typed text stays: a failed
    // delivery leaves it to send again.
    if (!input.empty()) {
        const auto answer = CodexCardModel::freeText(*item, QString::fromStdString(input.front()));
        if (!answer)
            return;
        input = {answer->text};
    }
    if (const auto ticket = m_gate->take(control, std::move(input))) {
        const auto row = std::find(m_rowControls.begin(), m_rowControls.end(), control);
        m_sentOption =
            row == m_rowControls.end() ? std::nullopt : std::optional<std::int64_t>(row - m_rowControls.begin());
        m_actions.answer(*ticket);
    }
}

void CodexQuestionCard::setClock(GateClockPass pass, std::function<double()> clock)
{
    m_gate->setClock(pass, std::move(clock));
}

bool CodexQuestionCard::settled() const
{
    return m_gate->settled();
}

void CodexQuestionCard::refreshWait()
{
    m_gate->refresh();
}

void CodexQuestionCard::refresh()
{
    const bool answering = m_allowed && !m_delivery.sending;
    // The rows and Send are drawn live or waiting by the gate.
    m_gate->setOpen(answering);
    m_field->setEnabled(answering);
    DecisionLook::dim(m_freeRow, !answering);
    m_send->setVisible(!m_field->text().isEmpty());
    m_hideButton->setEnabled(!m_delivery.sending);
    m_error->setText(m_delivery.error ? qs(*m_delivery.error) : QString());
    m_error->setVisible(m_delivery.error.has_value());
    m_sending->setVisible(m_delivery.sending);
    const std::optional<std::int64_t> picked = pickedOption();
    for (qsizetype k = 0; k < m_optionRows.size(); ++k)
        static_cast<OptionRow*>(m_optionRows[k])->setPicked(picked == std::int64_t(k));
}

std::optional<std::int64_t> CodexQuestionCard::pickedOption() const
{
    if (!m_delivery.sending)
        return std::nullopt;
    return m_sentOption;
}

void CodexQuestionCard::setSentOption(std::optional<std::int64_t> option)
{
    m_sentOption = option;
    refresh();
}

QWidget* CodexQuestionCard::sendButton() const
{
    return m_send;
}

QString CodexQuestionCard::stepLabelText() const
{
    return m_stepLabel->isHidden() ? QString() : m_stepLabel->text();
}

QString CodexQuestionCard::titleText() const
{
    return m_title->isHidden() ? QString() : m_title->text();
}

QString CodexQuestionCard::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

bool CodexQuestionCard::showsSending() const
{
    return !m_sending->isHidden();
}

} // namespace corvelle
