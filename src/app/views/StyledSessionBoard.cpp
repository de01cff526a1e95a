/*
 * A session board that switches between a summary header over a scrolling list of rows and an
 * empty state with the style's emblem. Both setSessions and setStyle end in rebuild. setStyle
 * first runs applyLook, because rebuild dresses each row frame with the m_look that applyLook
 * computes. Rows come from a SessionRowPool that wraps each new row in a RowFrame, and rebuild
 * casts the pool's holders back to RowFrame. Long lists make rows in batches of kRowBatch, driven
 * by the vertical scroll bar. m_rowLimit only ever grows.
 */
#include "app/views/StyledSessionBoard.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/FontSpec.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/PlainText.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/Shapes.h"
#include "app/kit/SpriteClock.h"
#include "app/kit/StyleScope.h"
#include "app/prefs/CVSettings.h"
#include "app/views/PhaseColour.h"
#include "app/views/SessionRowPool.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// The widest the board gets with no sessions; rebuild still keeps it within the panel width.
constexpr int kEmptyWidth = 420;

// The style's emblem at a fixed size.
class MarkView final : public QWidget
{
public:
    // The fixed size truncates a fractional size, so 24.5 gives 24 by 24.
    MarkView(double size, QWidget* parent)
        : QWidget(parent)
    {
        mark.size = size;
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
    }
    InterfaceStyleMark mark;

protected:
    // Reads the clock and the reduce-motion setting on each paint; it repaints only when someone
    // calls update, as rebuild does.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        mark.paint(painter, QRectF(rect()), SpriteClock::now(), ReduceMotion::enabled());
    }
};

// One row in its style's dress: the background, the border and, under studio, its number.
class RowFrame final : public QWidget
{
public:
    // The number column has a fixed width of 30 scaled points, rounded up; the row is reparented
    // into the frame and stretches over the rest.
    RowFrame(SessionRow* row, QWidget* parent)
        : QWidget(parent)
        , row(row)
    {
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        number = new QLabel(this);
        number->setTextFormat(Qt::PlainText);
        number->setFixedWidth(static_cast<int>(std::ceil(CVFont::scaledSize(30))));
        number->setAlignment(Qt::AlignCenter);
        line->addWidget(number);
        row->setParent(this);
        line->addWidget(row, 1);
    }
    // Keeps a copy of the board look for paintEvent; the number shows only when the look asks for
    // row numbers, and it is built from the zero-based position.
    void dress(const SessionBoardLook& board, const CVInterfaceStyle& style, int position)
    {
        look = board;
        number->setVisible(board.rowNumbers);
        number->setText(SessionBoardLook::rowNumber(position));
        number->setFont(CVFont::mono(10, QFont::Normal));
        QPalette palette = number->palette();
        palette.setColor(QPalette::WindowText, CVColor::scaledAlpha(style.accent(), 0.5));
        number->setPalette(palette);
        update();
    }
    SessionRow* row;
    QLabel* number;
    SessionBoardLook look;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // The fill is skipped when both gradient ends are fully transparent; the gradient runs
        // from the top-left corner to the bottom-right.
        if (look.rowFillFrom.alpha() > 0 || look.rowFillTo.alpha() > 0) {
            QLinearGradient fill(bounds.topLeft(), bounds.bottomRight());
            fill.setColorAt(0, look.rowFillFrom);
            fill.setColorAt(1, look.rowFillTo);
            painter.fillPath(Shapes::roundedRect(bounds, look.rowRadius), fill);
        }
        // A half-pixel border, drawn inside the bounds so it is not clipped at the edges.
        if (look.rowBorder.alpha() > 0)
            Shapes::strokeRoundedRectInside(painter, bounds, look.rowRadius, 0.5, look.rowBorder);
    }
};

// The hairline between focus rows, indented on the leading side.
class Separator final : public QWidget
{
public:
    explicit Separator(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        // Rows are divided across the board's whole width.
        LayoutIntent::mark(this, LayoutIntent::kFullWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A half-pixel line in white at alpha 18, starting 44 pixels from the left edge.
        painter.fillRect(QRectF(44, 0, width() - 44, 0.5), QColor(255, 255, 255, 18));
    }
};

// Plain text, so a session's text is never parsed as rich text.
QLabel* textLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Only the WindowText colour changes; the rest of the label's palette stays.
void paint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The board's texts grow with the text scale as the rest of the panel does.
QFont boardFont(double size, QFont::Weight weight, bool mono)
{
    return FontSpec{CVFont::scaledSize(size), weight, mono ? FontDesign::monospaced : FontDesign::standard}.toQFont();
}

} // namespace

StyledSessionBoard::StyledSessionBoard(CVInterfaceStyle style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    // The column holds the header row, the scroll area and the empty state, in that order; rebuild
    // shows either the first two or the last.
    m_column = new QVBoxLayout(this);

    m_headerRow = new QWidget(this);
    auto* header = new QHBoxLayout(m_headerRow);
    header->setContentsMargins(8, 0, 8, 0);
    header->setSpacing(8);
    m_headerMark = new MarkView(24, m_headerRow);
    header->addWidget(m_headerMark);
    m_title = textLabel(m_headerRow);
    header->addWidget(m_title);
    // The stretch pushes the needs-you and activity texts to the right; the spacing keeps them at
    // least 8 pixels from the title.
    header->addStretch(1);
    header->addSpacing(8);
    m_needYou = textLabel(m_headerRow);
    header->addWidget(m_needYou);
    m_activity = textLabel(m_headerRow);
    header->addWidget(m_activity);
    m_column->addWidget(m_headerRow);

    m_scroll = listScrollArea(this, m_listLayout);
    m_scroll->setObjectName(QStringLiteral("listScrollArea"));
    // Rows and separators are children of this content widget, not of the board.
    m_list = m_scroll->widget();
    // Sessions past the list's edge, made into rows yet or not, are named in words.
    m_scroll->countItems(
        QStringLiteral("session"), QStringLiteral("sessions"), [this] { return static_cast<int>(m_entries.size()); });
    m_column->addWidget(m_scroll);
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The check fires when the value is within one page of the maximum. With a maximum of 600 and
    // a page of 200, that is from 400 on. When every row fits, the maximum is 0, so it fires at
    // once.
    const auto more = [this, bar] {
        // Near the end of the rows made so far, or all of them in view on a tall screen: make the
        // next batch.
        if (m_rowLimit < m_entries.size() && bar->value() >= bar->maximum() - bar->pageStep()) {
            m_rowLimit += kRowBatch;
            rebuild();
        }
    };
    connect(bar, &QScrollBar::valueChanged, this, more);
    // Queued, so a rebuild, which itself changes the range, runs later from the event loop instead
    // of inside the range change.
    connect(bar, &QScrollBar::rangeChanged, this, more, Qt::QueuedConnection);

    m_empty = new QWidget(this);
    auto* empty = new QHBoxLayout(m_empty);
    empty->setContentsMargins(12, 12, 12, 12);
    empty->setSpacing(14);
    m_emptyMark = new MarkView(30, m_empty);
    empty->addWidget(m_emptyMark);
    auto* emptyTexts = new QVBoxLayout;
    emptyTexts->setSpacing(4);
    m_emptyTitle = textLabel(m_empty);
    m_emptyLine = textLabel(m_empty);
    m_emptyLine->setText(QStringLiteral("Your next coding session will appear here."));
    m_emptyLine->setWordWrap(true);
    emptyTexts->addWidget(m_emptyTitle);
    emptyTexts->addWidget(m_emptyLine);
    empty->addLayout(emptyTexts, 1);
    m_column->addWidget(m_empty);

    // The wrap makes every new row a RowFrame; rebuild's static_cast depends on this.
    m_pool = new SessionRowPool(m_list);
    m_pool->setWrap([this](SessionRow* row) { return new RowFrame(row, m_list); });
    // The pool's signals are passed on unchanged as the board's own.
    connect(m_pool, &SessionRowPool::timelineRequested, this, &StyledSessionBoard::timelineRequested);
    connect(m_pool, &SessionRowPool::interruptDelivered, this, &StyledSessionBoard::interruptDelivered);

    // This runs applyLook and the first rebuild, which need every widget made above.
    setStyle(style);
}

void StyledSessionBoard::setSessions(const std::vector<SessionEntry>& entries, bool full)
{
    // The entries are copied, and m_rowLimit is kept, so rows already made stay made.
    m_entries = entries;
    m_full = full;
    rebuild();
}

void StyledSessionBoard::setStyle(CVInterfaceStyle style)
{
    m_style = style;
    // applyLook must come before rebuild, since rebuild dresses the frames with the new look.
    StyleScope::set(this, style);
    applyLook();
    rebuild();
}

void StyledSessionBoard::setDecisionsAllowed(bool allowed)
{
    m_pool->setDecisionsAllowed(allowed);
}

void StyledSessionBoard::setLaunch(LaunchInTerminal launch)
{
    m_pool->setLaunch(std::move(launch));
}

int StyledSessionBoard::listHeight() const
{
    // Zero with no sessions, whatever height the hidden scroll area still reports.
    return m_entries.empty() ? 0 : m_scroll->askedHeight();
}

QStringList StyledSessionBoard::shownTexts() const
{
    QStringList texts;
    // isHidden checks whether a widget was explicitly hidden, not whether it is on screen, so the
    // result holds before the board is shown too.
    for (const QLabel* label : {m_title, m_needYou, m_activity, m_emptyTitle, m_emptyLine}) {
        if (!label->isHidden() && !label->parentWidget()->isHidden())
            texts << label->text();
    }
    return texts;
}

int StyledSessionBoard::separatorCount() const
{
    return static_cast<int>(m_separators.size());
}

void StyledSessionBoard::applyLook()
{
    m_look = SessionBoardLook::of(m_style);
    const bool studio = m_style == CVInterfaceStyle::studio;
    m_column->setSpacing(m_look.headerSpacing);
    // The horizontal padding comes from the look; 5 pixels at the top and 9 at the bottom.
    m_column->setContentsMargins(m_look.horizontalPadding, 5, m_look.horizontalPadding, 9);
    m_listLayout->setSpacing(m_look.rowSpacing);

    // The cast relies on the constructor having made m_headerMark a MarkView.
    static_cast<MarkView*>(m_headerMark)->mark.style = m_style;
    m_headerMark->setVisible(m_look.emblem);
    m_title->setText(m_look.title);
    // Studio uses a 10-point medium mono title with 1.4 pixels of letter spacing; the other styles
    // use a 12-point medium standard font.
    m_title->setFont(studio ? boardFont(10, QFont::Medium, true) : boardFont(12, QFont::Medium, false));
    if (studio) {
        QFont font = m_title->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        m_title->setFont(font);
    }
    paint(m_title, m_look.titleColour);
    // The small header texts are mono only under studio.
    const QFont small = boardFont(10, QFont::Normal, studio);
    m_needYou->setFont(small);
    paint(m_needYou, CVColor::amber());
    m_activity->setFont(small);
    paint(m_activity, CVColor::scaledAlpha(m_style.text(), 0.45));

    static_cast<MarkView*>(m_emptyMark)->mark.style = m_style;
    m_emptyTitle->setText(studio ? QStringLiteral("WORKSPACE IDLE") : QStringLiteral("All quiet"));
    m_emptyTitle->setFont(studio ? boardFont(11, QFont::Medium, true) : boardFont(14, QFont::Medium, false));
    paint(m_emptyTitle, m_style.text());
    m_emptyLine->setFont(boardFont(11, QFont::Normal, false));
    paint(m_emptyLine, CVColor::scaledAlpha(m_style.text(), 0.45));
}

void StyledSessionBoard::rebuild()
{
    const bool any = !m_entries.empty();
    const int panelWidth = CVSettings::effectivePanelWidth();
    // For example, a 520-pixel panel gives an empty board 420 pixels wide, and a 380-pixel panel
    // gives 380 either way.
    setFixedWidth(any ? panelWidth : std::min(panelWidth, kEmptyWidth));
    m_headerRow->setVisible(any);
    m_scroll->setVisible(any);
    m_empty->setVisible(!any);

    std::vector<SessionPhase> phases;
    for (const SessionEntry& entry : m_entries)
        phases.push_back(entry.phase);
    m_header = SessionBoardHeader::of(phases);
    auto* mark = static_cast<MarkView*>(m_headerMark);
    // The emblem shows waiting or activity from the header's phase counts.
    mark->mark.waiting = m_header.waiting > 0;
    mark->mark.active = m_header.working > 0;
    mark->update();
    m_needYou->setText(m_header.needYou.value_or(QString()));
    // The needs-you text is hidden when the header has none.
    m_needYou->setVisible(m_header.needYou.has_value());
    m_activity->setText(m_header.activity);

    // Lay the list out again in the entries' order; kept rows move without being rebuilt, and
    // the separators between them are kept too.
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item;
    const std::vector<QWidget*> holders = m_pool->update(m_entries, m_rowLimit);
    // One separator between each pair of rows, e.g. 5 rows give 4; with no rows the count is 0,
    // which avoids the unsigned 0 minus 1.
    const std::size_t separators = m_look.separators && !holders.empty() ? holders.size() - 1 : 0;
    while (m_separators.size() > separators) {
        // Surplus separators are deleted from the end.
        delete m_separators.back();
        m_separators.pop_back();
    }
    while (m_separators.size() < separators)
        m_separators.push_back(new Separator(m_list));
    for (std::size_t i = 0; i < holders.size(); ++i) {
        auto* frame = static_cast<RowFrame*>(holders[i]);
        // Each frame is dressed again with its current position, so its number follows the
        // entries' order.
        frame->dress(m_look, m_style, static_cast<int>(i));
        m_listLayout->addWidget(frame);
        ScrollCue::markItem(frame);
        // A separator goes after every row but the last.
        if (i < separators) {
            m_listLayout->addWidget(m_separators[i]);
            // A child made after its parent is shown stays hidden until show is called.
            m_separators[i]->show();
        }
    }
    // The trailing stretch keeps the rows packed at the top.
    m_listLayout->addStretch(1);
    // As tall as the rows (a row's open reply field included), up to the look's cap (while the
    // panel is hovered, the room the panel has on the screen), and shorter where the panel has
    // less room: a short list leaves no empty band below its rows.
    m_scroll->setHeights(0, SessionBoardLook::listCap(m_full));
}

} // namespace corvelle
