#include "app/views/ApprovalCard.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/ButtonFlow.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PillCluster.h"
#include "app/kit/PixelGlyph.h"
#include "app/kit/PlainText.h"
#include "app/kit/RunOrderTextView.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/Shapes.h"
#include "app/kit/ShownText.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/SymbolMark.h"
#include "app/kit/TextLines.h"
#include "app/kit/TextMarks.h"
#include "app/kit/WideButton.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcuts.h"
#include "app/services/EventStore.h"
#include "app/views/ApprovalCardModel.h"
#include "app/views/DecisionControls.h"
#include "app/views/DecisionLook.h"
#include "app/views/DiffBlock.h"
#include "app/views/ExpandedLayout.h"
#include "app/views/InlineMarkup.h"
#include "app/views/PlainTextButton.h"
#include "app/views/QuestionPrompt.h"
#include "app/views/RoundedBox.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

using namespace ApprovalCardModel;
using CVColor::withAlpha;

constexpr int kPlanMaxHeight = 230;
// A run of the plan with no break opportunity in it and more letters than this may break between
// any two: ordinary words stay whole, and a "word" of hundreds of letters wraps inside the block.
constexpr qsizetype kLongestUnbrokenRun = 30;
constexpr QChar kZeroWidthSpace(0x200B);

constexpr auto label = &linesLabel;

// The pixel-art question mark in front of the title: "the agent asks you". Its cells grow with
// the text scale, as the title does; at a fixed size it was a small "?" beside large text and read
// as a character the font lacked.
class GlyphLabel final : public QWidget
{
public:
    explicit GlyphLabel(QWidget* parent)
        : QWidget(parent)
    {
        m_glyph.grid = {QStringLiteral(".ooo."),
                        QStringLiteral("o...o"),
                        QStringLiteral("....o"),
                        QStringLiteral("...o."),
                        QStringLiteral("..o.."),
                        QStringLiteral("....."),
                        QStringLiteral("..o..")};
        m_glyph.color = CVColor::amber();
        m_glyph.px = CVFont::scaledSize(2);
        setObjectName(QStringLiteral("questionGlyph"));
        const QSizeF size = m_glyph.size();
        setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_glyph.paint(painter, rect());
    }

private:
    PixelGlyph m_glyph;
};

// The tool line: warning symbol, tool name and, for high risk, the badge.
class ToolLine final : public QWidget
{
public:
    ToolLine(QString tool, RiskLook look, QWidget* parent)
        : QWidget(parent)
        , m_tool(std::move(tool))
        , m_look(std::move(look))
    {
        setAccessibleName(m_tool);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const double height = std::max(QFontMetricsF(toolFont()).height(), QFontMetricsF(badgeFont()).height() + 3);
        return {200, int(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double iconSize = CVFont::scaledSize(9);
        const double side = SymbolIcon::boxSide(iconSize);
        SymbolIcon::paint(painter,
                          QRectF(0, (height() - side) / 2, side, side),
                          QStringLiteral("exclamationmark.triangle.fill"),
                          iconSize,
                          m_look.toolLine);
        double x = side + 6;
        const QFontMetricsF metrics(toolFont());
        const double room = std::max(0.0, width() - x - (m_look.badge ? badgeWidth() + 6 : 0));
        const OutsideLine tool(m_tool);
        painter.setFont(toolFont());
        painter.setPen(m_look.toolLine);
        tool.paint(painter, QRectF(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter);
        x += metrics.horizontalAdvance(tool.drawn(metrics, room)) + 6;
        if (m_look.badge) {
            const QFontMetricsF badge(badgeFont());
            const QRectF capsule(x, (height() - badge.height() - 3) / 2, badgeWidth(), badge.height() + 3);
            Shapes::fillCapsule(painter, capsule, withAlpha(CVColor::stop(), 0.14));
            painter.setFont(badgeFont());
            painter.setPen(CVColor::stop());
            painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("HIGH RISK"));
        }
    }

private:
    static QFont toolFont()
    {
        return CVFont::ui(11.5, QFont::DemiBold);
    }
    static QFont badgeFont()
    {
        QFont font = CVFont::mono(9, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        return font;
    }
    double badgeWidth() const
    {
        return QFontMetricsF(badgeFont()).horizontalAdvance(QStringLiteral("HIGH RISK")) + 10;
    }

    QString m_tool;
    RiskLook m_look;
};

// Read-only, selectable text that is as tall as its content up to a cap and scrolls past it:
// nothing of what the agent sent is out of reach before the user decides. A view that fades at
// its foot where the text goes on (`fadeBelow`) ends that fade's depth under its last whole line,
// so the fade lies over the start of the next line and never over the lower half of a line the
// view shows, which would read as a line sliced through.
class CappedTextView final : public RunOrderTextView
{
public:
    CappedTextView(int maxHeight, QWidget* parent, int fadeBelow = 0)
        : RunOrderTextView(parent)
        , m_maxHeight(maxHeight)
        , m_fadeBelow(fadeBelow)
    {
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(document(), &QTextDocument::contentsChanged, this, [this] {
            m_heights.clear();
            updateGeometry();
        });
        // The text shows from its start until the user scrolls: a relayout, a resize while the
        // panel grows, or a cursor made visible while the view was still small would otherwise
        // leave its first lines above the view.
        connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_atStart = false; });
        connect(verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this](int value) {
            if (m_atStart && value != 0)
                verticalScrollBar()->setValue(0);
        });
    }
    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override
    {
        // A layout pass asks for the same few widths many times over.
        for (const auto& [laidWidth, height] : m_heights) {
            if (laidWidth == width)
                return height;
        }
        const int height = std::min(m_maxHeight, heightUpToCap(width));
        constexpr std::size_t kWidthsKept = 4;
        if (m_heights.size() == kWidthsKept)
            m_heights.erase(m_heights.begin());
        m_heights.emplace_back(width, height);
        return height;
    }
    QSize sizeHint() const override
    {
        const int width = this->width() > 0 ? this->width() : 400;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override
    {
        return {40, 0};
    }
    /// Whether the text at `width` is taller than the view may grow: the view then scrolls.
    bool overflows(int width) const
    {
        bool taller = false;
        heightUpToCap(width, &taller);
        return taller;
    }
    /// Draws only the lines that show whole: a line the view's top or bottom edge cuts (the view
    /// scrolled by part of a line, or kept shorter than its lines by a short screen) is left out
    /// rather than shown sliced through its letters.
    void setWholeLines(bool whole)
    {
        m_wholeLines = whole;
        viewport()->update();
    }
    /// The part of the viewport the lines in view wholly fill (all of it while not set).
    QRect wholeLinesRect() const
    {
        return m_wholeLines ? corvelle::wholeLinesRect(*this) : viewport()->rect();
    }
    // Positions, in order, of break opportunities the view added to the agent's text; a copy
    // leaves them out.
    void setAddedBreaks(std::vector<int> positions)
    {
        m_addedBreaks = std::move(positions);
    }

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        if (m_addedBreaks.empty())
            return RunOrderTextView::createMimeDataFromSelection();
        const QTextCursor selection = textCursor();
        const QString text = selection.selection().toPlainText();
        const int from = selection.selectionStart();
        auto added = std::lower_bound(m_addedBreaks.begin(), m_addedBreaks.end(), from);
        QString copied;
        copied.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (added != m_addedBreaks.end() && *added == from + i) {
                ++added;
                continue;
            }
            copied += text[i];
        }
        auto* data = new QMimeData;
        data->setText(withoutIsolates(copied));
        return data;
    }
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_wholeLines) {
            RunOrderTextView::paintEvent(event);
            return;
        }
        // The text draws only within the event's area: the lines cut by an edge are left out.
        QPaintEvent whole(event->region().intersected(wholeLinesRect()));
        RunOrderTextView::paintEvent(&whole);
    }
    void scrollContentsBy(int dx, int dy) override
    {
        RunOrderTextView::scrollContentsBy(dx, dy);
        // A scroll moves the pixels already drawn, cut lines with them: the whole view is drawn anew.
        if (m_wholeLines)
            viewport()->update();
    }
    // What the user does to move through the text ends the hold on its start.
    void wheelEvent(QWheelEvent* event) override
    {
        m_atStart = false;
        QTextEdit::wheelEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        m_atStart = false;
        QTextEdit::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_atStart = false;
        QTextEdit::mousePressEvent(event);
    }

private:
    // The text's height at `width` where it is below the cap, else the cap or more. Only the start
    // of the text that can fill the cap is laid out, never the whole text: every line holds at
    // least one character, no character is narrower than kNarrowest pixels but a few (marks, zero-
    // width spaces), and no line is lower than three quarters of the default font's spacing. A
    // start that falls short of the cap and yet is not the whole text (such narrow characters)
    // counts as filling it: the view is then at most taller than its text, never shorter.
    int heightUpToCap(int width, bool* taller = nullptr) const
    {
        if (taller)
            *taller = true;
        constexpr qreal kNarrowest = 3;
        const int frame = 2 * frameWidth();
        const qreal textWidth = std::max(1, width - frame);
        QTextDocument* source = document();
        const qreal lineSpacing = std::max<qreal>(1, QFontMetricsF(source->defaultFont()).lineSpacing() * 0.75);
        const qsizetype lines = qsizetype(m_maxHeight / lineSpacing) + 2;
        const qsizetype perLine = qsizetype(textWidth / kNarrowest) + 2;
        // The last position is the document's closing paragraph separator.
        const qsizetype end = std::max(0, source->characterCount() - 1);
        const qsizetype taken = std::min(end, lines * perLine);
        QTextDocument measured;
        measured.setDocumentMargin(source->documentMargin());
        measured.setDefaultFont(source->defaultFont());
        measured.setDefaultTextOption(source->defaultTextOption());
        QTextCursor start(source);
        start.setPosition(int(taken), QTextCursor::KeepAnchor);
        QTextCursor(&measured).insertFragment(start.selection());
        measured.setTextWidth(textWidth);
        const int height = int(std::ceil(measured.size().height())) + frame;
        if (taken >= end && height <= m_maxHeight) {
            if (taller)
                *taller = false;
            return height;
        }
        // Taller than the cap: the view ends under the last line that fits whole, so no line is
        // sliced through at its bottom edge (the line spacing the cap was counted in and the
        // lines as laid out differ by a little at large text, and folded lines are lower), or,
        // with a fade, the fade's depth under it.
        int whole = 0;
        for (QTextBlock block = measured.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const qreal top = measured.documentLayout()->blockBoundingRect(block).top();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const int bottom = int(std::ceil(top + layout->lineAt(i).rect().bottom())) + frame;
                // A first line taller than the cap is shown cut: nothing would show otherwise.
                if (bottom + m_fadeBelow > m_maxHeight)
                    return whole > 0 ? whole + m_fadeBelow : m_maxHeight;
                whole = bottom;
            }
        }
        return taken < end ? std::max(height, m_maxHeight) : height;
    }

    int m_maxHeight;
    int m_fadeBelow;
    std::vector<int> m_addedBreaks;
    bool m_atStart = true;
    bool m_wholeLines = false;
    mutable std::vector<std::pair<int, int>> m_heights;
};

// The lines of `document` as laid out at its width, wrapped lines each counted.
int rowsOf(const QTextDocument& document)
{
    (void)document.size(); // lays out what is not laid out yet
    int rows = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        rows += block.layout() ? block.layout()->lineCount() : 0;
    return rows;
}

QTextCharFormat charFormat(const QFont& font, const QColor& colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    return format;
}

} // namespace

ApprovalCard::ApprovalCard(PendingApproval approval, EventStore& store, QWidget* parent)
    : QWidget(parent)
    , m_approval(std::move(approval))
{
    // The store finds the request itself, never a copy kept by the card: a ticket for a request
    // no longer queued does nothing there.
    QPointer<EventStore> target(&store);
    m_actions.decide = [target](const DecisionTicket& ticket) {
        if (target)
            target->decide(ticket);
    };
    const auto queueIds = [target] {
        std::pair<std::vector<std::string>, std::vector<std::string>> ids;
        if (!target)
            return ids;
        ids.first.reserve(target->pending().size());
        for (const PendingApproval& pending : target->pending()) {
            ids.first.push_back(pending.id);
            if (!pending.inbound.questions || pending.inbound.questions->empty())
                ids.second.push_back(pending.id);
        }
        return ids;
    };
    std::tie(m_queue, m_approvable) = queueIds();
    connect(&store, &EventStore::pendingChanged, this, [this, target, queueIds] {
        if (!target)
            return;
        auto [queue, approvable] = queueIds();
        setQueue(std::move(queue), std::move(approvable));
        // An undone decision puts the request back at the head of the queue: the card decides again.
        if (m_decided && std::find(m_queue.begin(), m_queue.end(), m_approval.id) != m_queue.end()) {
            m_decided = false;
            refreshEnabled();
        }
    });
    build();
}

ApprovalCard::ApprovalCard(PendingApproval approval, Actions actions, std::vector<std::string> queue, QWidget* parent)
    : QWidget(parent)
    , m_approval(std::move(approval))
    , m_actions(std::move(actions))
    , m_queue(queue)
    , m_approvable(std::move(queue))
{
    build();
}

void ApprovalCard::setQueue(std::vector<std::string> queue, std::vector<std::string> approvable)
{
    if (queue == m_queue && approvable == m_approvable)
        return;
    m_queue = std::move(queue);
    m_approvable = std::move(approvable);
    refreshFooter();
}

bool ApprovalCard::decisionsAllowed() const
{
    return m_lock == Lock::none;
}

void ApprovalCard::setLock(Lock lock)
{
    m_lock = lock;
    refreshEnabled();
}

bool ApprovalCard::takeShortcut(CVDecision decision)
{
    if (m_decided || !decisionsAllowed())
        return false;
    const auto keyed =
        std::find_if(m_keyed.begin(), m_keyed.end(), [decision](const auto& entry) { return entry.first == decision; });
    if (keyed == m_keyed.end())
        return false;
    // The key acts as its button would: the same gate, the same wait for the button it stands for.
    const auto ticket = m_gate->take(keyed->second);
    if (!ticket)
        return false;
    decide(*ticket);
    return true;
}

void ApprovalCard::act(int control, std::vector<std::string> input)
{
    if (const auto ticket = m_gate->take(control, std::move(input)))
        decide(*ticket);
}

void ApprovalCard::decide(const DecisionTicket& ticket)
{
    if (m_decided || !decisionsAllowed())
        return;
    m_decided = true;
    refreshEnabled();
    if (m_actions.decide)
        m_actions.decide(ticket);
    emit decided();
}

void ApprovalCard::refreshEnabled()
{
    m_gate->setOpen(decisionsAllowed() && !m_decided);
    if (m_prompt)
        m_prompt->setDecisionsAllowed(decisionsAllowed() && !m_decided);
    if (m_lockNote) {
        const auto note = lockNote(m_lock);
        m_lockNote->setText(note.value_or(QString()));
        m_lockNote->setAccessibleName(note.value_or(QString()));
        m_lockNote->setVisible(note.has_value());
    }
}

void ApprovalCard::setClock(GateClockPass pass, std::function<double()> clock)
{
    m_gate->setClock(pass, std::move(clock));
}

bool ApprovalCard::settled() const
{
    return m_gate->settled();
}

void ApprovalCard::refreshWait()
{
    m_gate->refresh();
}

void ApprovalCard::build()
{
    m_gate = new DecisionControls(this, [this] { return m_approval.id; });
    connect(m_gate, &DecisionControls::settledOnScreen, this, &ApprovalCard::settledOnScreen);

    // The card lays out a bounded part of each text, however long the request; the note says so.
    // Every character of it is drawn as what it is: hidden ones as marks.
    const CVInbound cut = shownRequest(m_approval.inbound);
    m_shown = visibleRequest(cut);
    const CVInbound& in = m_shown;
    // The grade the store took of the whole request; a danger past the shown start still shows.
    const RiskLook look = m_approval.risk ? riskLook(*m_approval.risk) : riskLook(m_approval.inbound);
    m_tint = look.tint;
    setFixedWidth(CVSettings::effectivePanelWidth() + 8);
    // The tint is exactly the panel's width; the 4 pt either side of it are a clear margin that
    // the panel centres over its edges, so nothing the card draws reaches past the panel.
    LayoutIntent::mark(this, LayoutIntent::kOverhangs);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4 + 20, 4, 4 + 20, 10);
    column->setSpacing(8);
    column->addWidget(buildHeader());
    // Whatever the card shows, it says when the agent's text reached us cut.
    const auto addCutNote = [&] {
        if (const auto note = cutNote(m_approval.inbound, m_approval.shortened)) {
            auto* shown = label(*note, CVFont::ui(10.5, QFont::Medium), CVColor::amber(), 0, this);
            shown->setObjectName(QStringLiteral("cutNote"));
            shown->setAccessibleName(*note);
            column->addWidget(shown);
        }
        if (const auto note = hiddenCharactersNote(cut)) {
            auto* shown = label(*note, CVFont::ui(10.5, QFont::Medium), CVColor::amber(), 0, this);
            shown->setObjectName(QStringLiteral("hiddenCharactersNote"));
            shown->setAccessibleName(*note);
            column->addWidget(shown);
        }
        if (const auto note = rightToLeftNote(cut)) {
            auto* shown = label(*note, CVFont::ui(10.5, QFont::Medium), CVColor::amber(), 0, this);
            shown->setObjectName(QStringLiteral("rightToLeftNote"));
            shown->setAccessibleName(*note);
            column->addWidget(shown);
        }
    };

    switch (content(in)) {
    case Content::questions: {
        m_prompt = new QuestionPrompt(
            *in.questions,
            [this](std::vector<std::string> answers) {
                // Only a control the gate let through submits, and the answers go with its ticket.
                const int control = std::exchange(m_acting, -1);
                act(control, std::move(answers));
            },
            this);
        m_prompt->setObjectName(QStringLiteral("questionPrompt"));
        // In the one-tap form an option row answers the request; among several questions, or
        // several picks, a row only picks and the Answer button answers.
        Decides answers;
        answers.kind = Decides::Kind::answer;
        answers.ids = {m_approval.id};
        Decides pick;
        pick.ids = {m_approval.id};
        QuestionPrompt::Gate gate;
        // The form gives its rows and fields as it makes them (a long list in batches).
        gate.add = [this, answers, pick, oneTap = m_prompt->state().isOneTap()](QWidget* control,
                                                                                QuestionPrompt::Control kind) {
            switch (kind) {
            case QuestionPrompt::Control::option:
                return m_gate->add(control, oneTap ? answers : pick, DecisionControls::Kind::ownLook);
            case QuestionPrompt::Control::answer:
                return m_gate->add(control, answers, DecisionControls::Kind::ownLook);
            case QuestionPrompt::Control::field:
                // Return in a field answers too; the field stays open for typing while it waits.
                return m_gate->add(control, answers, DecisionControls::Kind::keyOnly);
            }
            return -1;
        };
        gate.mayAct = [this](int control) {
            m_gate->refresh();
            m_acting = control;
            return m_gate->live(m_acting);
        };
        gate.live = [this](int control) { return m_gate->live(control); };
        m_prompt->setGate(std::move(gate));
        connect(m_gate, &DecisionControls::lookChanged, m_prompt, [this] {
            m_prompt->setDecisionsAllowed(decisionsAllowed() && !m_decided);
        });
        column->addWidget(m_prompt);
        addCutNote();
        break;
    }
    case Content::plan: {
        auto* planLine = new QHBoxLayout;
        planLine->setSpacing(6);
        const QColor accent = CVInterfaceStyle::current().accent();
        planLine->addWidget(new SymbolMark(QStringLiteral("doc.text"), CVFont::scaledSize(10), accent, this));
        planLine->addWidget(
            label(QStringLiteral("Plan ready for review"), CVFont::ui(12.5, QFont::DemiBold), accent, 1, this), 1);
        column->addLayout(planLine);
        column->addWidget(buildPlanBlock());
        addCutNote();
        column->addWidget(buildButtonRow(planButtons(), true));
        break;
    }
    case Content::diff:
    case Content::command: {
        column->addWidget(new ToolLine(toolName(in), look, this));
        column->addWidget(content(in) == Content::diff ? diffBlock(diff(in), in.commandDescription, this)
                                                       : buildCommandBlock());
        addCutNote();
        if (const auto suggestions = suggestionButtons(in); !suggestions.empty())
            column->addWidget(buildButtonRow(suggestions, false));
        // The key that approves now, by its Linux name; none when approve is unbound.
        const auto approveKey = CVShortcuts::get(CVAction::approve);
        column->addWidget(buildButtonRow(
            decisionRow(in, approveKey ? std::optional(QString::fromStdString(approveKey->display())) : std::nullopt),
            true));
        if (const auto note = alwaysAllowNote(in)) {
            auto* shown = label(*note, CVFont::ui(10.5, QFont::Medium), textAt(0.6), 0, this);
            shown->setObjectName(QStringLiteral("alwaysAllowNote"));
            shown->setAccessibleName(*note);
            column->addWidget(shown);
        }
        break;
    }
    }
    // Said in the card itself, beside the controls it turns off.
    m_lockNote = label(QString(), CVFont::ui(10.5, QFont::Medium), CVColor::amber(), 0, this);
    m_lockNote->setObjectName(QStringLiteral("lockNote"));
    m_lockNote->hide();
    column->addWidget(m_lockNote);
    column->addWidget(buildFooter());
    refreshFooter();
    refreshEnabled();
}

QWidget* ApprovalCard::buildHeader()
{
    const CVInbound& in = m_shown;
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QString source = qs(in.source);
    row->addWidget(new AgentIcon(source, 22, header), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(new GlyphLabel(header), 0, Qt::AlignVCenter);
    titleRow->addWidget(
        label(title(in), CVFont::ui(13, QFont::DemiBold), CVInterfaceStyle::current().text(), 1, header), 1);
    texts->addLayout(titleRow);
    if (const auto from = hostLine(in)) {
        auto* shown = label(*from, CVFont::ui(11, QFont::Medium), textAt(0.6), 1, header);
        shown->setObjectName(QStringLiteral("hostLine"));
        texts->addWidget(shown);
    }
    if (const auto you = userLine(in))
        texts->addWidget(label(*you, CVFont::ui(11, QFont::Normal), textAt(0.52), 1, header));
    texts->insertStretch(0, 1);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    JumpRequest jump;
    jump.terminal = in.terminal;
    jump.tty = in.tty;
    jump.meta = in.termMeta.value_or(std::map<std::string, std::string>{});
    jump.host = in.host;
    row->addWidget(new PillCluster(source, jump, true, std::nullopt, header), 0, Qt::AlignVCenter);
    return header;
}

QWidget* ApprovalCard::buildCommandBlock()
{
    const CVInbound& in = m_shown;
    auto* box = new RoundedBox(QColor(255, 255, 255, 11), 9, QColor(255, 255, 255, 15), this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);

    const QFont mono = CVFont::mono(11.5, QFont::DemiBold);
    // As tall as the command up to the room the panel has on its screen, then it scrolls (the
    // panel cuts it shorter where the rest of the card takes that room); never fewer lines than
    // the block shows where the screen is not known.
    const int least = int(std::ceil(QFontMetricsF(mono).lineSpacing() * kCommandLinesShown));
    const int cap = std::max(least, ExpandedLayout::room(CVSettings::notchScreen()));
    auto* view = new CappedTextView(cap, box);
    view->setWholeLines(true);
    // The wheel and the arrow keys move it by its own lines.
    view->setFont(mono);
    view->document()->setDocumentMargin(0);
    view->document()->setDefaultFont(mono);
    QTextCursor cursor(view->document());
    cursor.insertText(QStringLiteral("$ "), charFormat(mono, CVColor::amber()));
    // Plain text with a format: nothing in it is read as markup. The lines are marked one by one
    // as the request was cut; only blank lines fold.
    const CommandText command = commandText(shownRequest(m_approval.inbound));
    const QTextCharFormat line = charFormat(mono, textAt(0.82));
    const QTextCharFormat fold = charFormat(CVFont::ui(10.5, QFont::Medium), textAt(0.45));
    for (int i = 0; i < command.lines.size(); ++i) {
        if (i > 0)
            cursor.insertText(QStringLiteral("\n"), line);
        const bool folded = std::find(command.folds.begin(), command.folds.end(), i) != command.folds.end();
        cursor.insertText(folded ? command.lines[i] : inRunOrder(command.lines[i]), folded ? fold : line);
    }
    // The marks of hidden characters stand apart from what was typed.
    tintMarks(view->document());
    view->moveCursor(QTextCursor::Start);
    // The block shows that it scrolls: a slim bar, only when there is more than fits.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical{background:transparent;width:6px;margin:0}"
                       "QScrollBar::handle:vertical{background:rgba(255,255,255,60);border-radius:3px;min-height:20px}"
                       "QScrollBar::add-line,QScrollBar::sub-line{height:0}"
                       "QScrollBar::add-page,QScrollBar::sub-page{background:transparent}"));
    view->setObjectName(QStringLiteral("commandView"));
    column->addWidget(view);

    // Whether the block hides part of the command is known only once it is laid out at its
    // width (a single long line wraps past it too), so the note follows the view's scroll range.
    auto* note = label(QString(), CVFont::ui(10.5, QFont::Medium), textAt(0.35), 1, box);
    note->setObjectName(QStringLiteral("hiddenLinesNote"));
    column->addWidget(note);
    const auto show = [note](const std::optional<QString>& text) {
        if (text && note->text() != *text)
            note->setText(*text);
        note->setVisible(text.has_value());
    };
    // The first layout already has the note where it belongs: the card's width is fixed, so the
    // block's is known before it is shown.
    const QMargins around = contentsMargins() + layout()->contentsMargins() + column->contentsMargins();
    const int width = this->width() - around.left() - around.right();
    std::unique_ptr<QTextDocument> measured(view->document()->clone());
    measured->setTextWidth(std::max(1, width - 2 * view->frameWidth()));
    show(hiddenLinesNote(command, rowsOf(*measured), view->overflows(width)));
    // After that the range tells, once the layout has given the view room: a view with no
    // height yet (the panel has not grown to the card) scrolls through everything, and a note
    // shown for that moment would grow the card and move its buttons once it went again. A view
    // that the panel keeps shorter than its text (a short screen) does hide lines, and says so.
    // Scrolled to its end, it says where the rest is now: above.
    const auto follow = [view, command, show] {
        if (view->viewport()->height() <= 0)
            return;
        const QScrollBar* bar = view->verticalScrollBar();
        show(hiddenLinesNote(command,
                             rowsOf(*view->document()),
                             bar->maximum() > 0,
                             bar->maximum() > 0 && bar->value() >= bar->maximum()));
    };
    connect(view->verticalScrollBar(), &QAbstractSlider::rangeChanged, note, follow);
    connect(view->verticalScrollBar(), &QAbstractSlider::valueChanged, note, follow);
    if (in.commandDescription) {
        auto* description = label(qs(*in.commandDescription), CVFont::ui(11, QFont::Medium), textAt(0.5), 1, box);
        description->setFlow(TextFlow::prose);
        column->addWidget(description);
    }
    return box;
}

QWidget* ApprovalCard::buildPlanBlock()
{
    auto* box = new RoundedBox(CVColor::ink2(), 9, CVColor::hair(), this);
    auto* holder = new QVBoxLayout(box);
    holder->setContentsMargins(0, 0, 0, 0);
    auto* view = new CappedTextView(kPlanMaxHeight, box, ScrollCue::kFade);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No scroll bar: a fade at the cut edge shows that the plan goes on. It fades into the
    // block's own grey, the white wash of the box over the black panel.
    const double wash = CVColor::ink2().alphaF();
    ScrollCue::attach(view, QColor::fromRgbF(wash, wash, wash));
    view->document()->setDocumentMargin(10);
    const QFont base = CVFont::ui(11.5, QFont::Normal);
    view->document()->setDefaultFont(base);
    const QColor text = textAt(0.92);
    const std::vector<MarkupRun> runs = parsePlanMarkup(qs(m_shown.plan.value_or(std::string())));
    QStringList shown;
    QString whole;
    for (const MarkupRun& run : runs) {
        shown << inRunOrder(run.text, TextFlow::prose);
        whole += shown.back();
    }
    // Qt's text document breaks a word too long for a line anywhere only until one such line is
    // a pixel wider than the block (a letter's ink past its advance, as slanted letters have);
    // from there on it lays every later long word of the paragraph out as one line thousands of
    // pixels wide. A run too long for any line therefore gets a break opportunity between each
    // two of its letters, which the document's word breaking always honours.
    const std::vector<qsizetype> breaks = breaksInLongRuns(whole, kLongestUnbrokenRun);
    auto nextBreak = breaks.begin();
    std::vector<int> added;
    added.reserve(breaks.size());
    QTextCursor cursor(view->document());
    qsizetype runStart = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const MarkupRun& run = runs[i];
        QFont font = run.code ? CVFont::mono(11.5, QFont::Normal) : base;
        if (run.strong)
            font.setWeight(QFont::Bold);
        font.setItalic(run.emphasis);
        font.setStrikeOut(run.strike);
        font.setUnderline(run.link);
        const QString& piece = shown[int(i)];
        QString broken;
        qsizetype done = 0;
        for (; nextBreak != breaks.end() && *nextBreak < runStart + piece.size(); ++nextBreak) {
            broken += QStringView(piece).mid(done, *nextBreak - runStart - done);
            added.push_back(cursor.position() + int(broken.size()));
            broken += kZeroWidthSpace;
            done = *nextBreak - runStart;
        }
        broken += QStringView(piece).mid(done);
        cursor.insertText(broken, charFormat(font, run.link ? CVInterfaceStyle::current().accent() : text));
        runStart += piece.size();
    }
    view->setAddedBreaks(std::move(added));
    tintMarks(view->document());
    view->moveCursor(QTextCursor::Start);
    holder->addWidget(view);
    return box;
}

QWidget* ApprovalCard::buildButtonRow(const std::vector<DecisionButton>& buttons, bool keyed)
{
    auto* holder = new QWidget(this);
    // Every button shows its whole title: at a large text scale or in a narrow panel the row
    // wraps, in order, rather than cut a title to "…".
    auto* row = new ButtonFlow(holder);
    row->setSpacing(8);
    for (const DecisionButton& spec : buttons) {
        Decides decides;
        decides.kind = Decides::Kind::resolve;
        decides.ids = {m_approval.id};
        decides.decision = spec.decision;
        decides.permissions = spec.permissions;
        auto* button = new WideButton(spec.title, spec.kind, spec.hint, {}, holder);
        row->addWidget(button);
        if (spec.kind == WideButtonKind::danger)
            row->setModest(button);
        const int index = m_gate->add(button, std::move(decides));
        // Only the main row answers the decision keys; suggestion buttons are clicked.
        if (keyed)
            m_keyed.emplace_back(spec.decision, index);
        connect(button, &QAbstractButton::clicked, this, [this, index] { act(index); });
    }
    return holder;
}

QWidget* ApprovalCard::buildFooter()
{
    m_footer = new QWidget(this);
    auto* row = new QHBoxLayout(m_footer);
    row->setContentsMargins(0, 1, 0, 0);
    row->setSpacing(14);
    row->addStretch(1);
    m_footerNote = label(QString(), CVFont::ui(11, QFont::Normal), textAt(0.35), 1, m_footer);
    m_footerNote->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(m_footerNote);
    m_approveAll = new PlainTextButton(QString(), CVFont::ui(11, QFont::DemiBold), CVColor::go(), {}, m_footer);
    row->addWidget(m_approveAll);
    Decides all;
    all.kind = Decides::Kind::approveRequests;
    m_approveAllControl = m_gate->add(m_approveAll, std::move(all));
    // Exactly the requests the button counted, as the gate saw it settled: one that arrived
    // since restarted its wait and waits for a decision of its own.
    connect(m_approveAll, &QAbstractButton::clicked, this, [this] { act(m_approveAllControl); });
    row->addStretch(1);
    return m_footer;
}

void ApprovalCard::refreshFooter()
{
    const int queued = static_cast<int>(m_queue.size()) - 1;
    const auto note = footerNote(queued);
    // Approve-all counts the permission requests alone, and offers itself for two or more.
    const auto title = approveAllTitle(static_cast<int>(m_approvable.size()) - 1);
    m_footer->setVisible(note.has_value());
    if (note) {
        m_footerNote->setText(*note);
        m_footerNote->setFixedWidth(
            int(std::ceil(QFontMetricsF(m_footerNote->font()).horizontalAdvance(m_footerNote->text()))) + 1);
    }
    m_approveAll->setVisible(title.has_value());
    if (title)
        m_approveAll->setTitle(*title);
    // What the button decides is part of what the gate watches: a count that changes, even at
    // the same width, restarts its wait.
    Decides all;
    all.kind = Decides::Kind::approveRequests;
    all.ids = title ? m_approvable : std::vector<std::string>{};
    m_gate->setDecides(m_approveAllControl, std::move(all));
}

void ApprovalCard::paintEvent(QPaintEvent*)
{
    if (!m_tint.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shapes::fillRoundedRect(painter, QRectF(rect()).adjusted(4, 0, -4, 0), 14, m_tint);
}

} // namespace corvelle
