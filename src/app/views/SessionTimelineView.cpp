#include "app/views/SessionTimelineView.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/PutAway.h"
#include "app/kit/RunOrderTextView.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/ShownText.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/TextLines.h"
#include "app/kit/TextMarks.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/views/TimelineText.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

constexpr int kDetailLines = 3;

// The detail's lines, read only and selectable, each drawn left to right with its right-to-left
// words in place (`inRunOrder`): a command `mv A-1 B-2` in Hebrew would otherwise read as if
// source and destination were swapped. A copy or a drag hands on the text without the isolates
// added for drawing. As tall as its lines (already cut to the width and to three lines).
class DetailView final : public RunOrderTextView
{
public:
    DetailView(const QFont& font, const QColor& colour, QWidget* parent)
        : RunOrderTextView(parent)
    {
        setFocusPolicy(Qt::ClickFocus);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The lines are cut to the width before they are set: nothing wraps again.
        setLineWrapMode(QTextEdit::NoWrap);
        setFont(font);
        document()->setDocumentMargin(0);
        QPalette colours = palette();
        colours.setColor(QPalette::Text, colour);
        setPalette(colours);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    /// Shows `lines` (shown text, cut), each in run order.
    void setLines(const QStringList& lines)
    {
        setPlainText(outsideBlock(lines.join(QLatin1Char('\n'))));
        tintMarks(document());
        // As tall as its laid-out lines, so that none is cut at the bottom.
        setFixedHeight(lines.isEmpty() ? 0 : int(std::ceil(document()->size().height())));
    }
    /// The lines as the agent sent them, without the isolates added for drawing.
    QString text() const
    {
        return withoutIsolates(toPlainText());
    }

protected:
    // The timeline scrolls under the wheel, wherever the pointer stands.
    void wheelEvent(QWheelEvent* event) override
    {
        event->ignore();
    }
};

class GlyphMark final : public QWidget
{
public:
    explicit GlyphMark(QWidget* parent)
        : QWidget(parent)
    {
        // As wide as the glyph at the current text scale, never narrower than the column's 11 pt.
        const int side = static_cast<int>(std::ceil(SymbolIcon::boxSide(CVFont::scaledSize(10))));
        setFixedWidth(std::max(11, side));
        setFixedHeight(side + 3);
    }
    void set(TimelineText::Glyph glyph)
    {
        m_glyph = std::move(glyph);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const double size = CVFont::scaledSize(10);
        const double side = SymbolIcon::boxSide(size);
        // Nudged down to sit level with the title's first line.
        SymbolIcon::paint(painter, QRectF((width() - side) / 2, 3, side, side), m_glyph.symbol, size, m_glyph.colour);
    }

private:
    TimelineText::Glyph m_glyph;
};

// A wrapping label that asks for the width of its text on one line: beside the tool name it
// takes the room it needs and wraps only where the row is too narrow.
class TitleLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const QMargins margins = contentsMargins();
        const int line = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 1;
        return {line, heightForWidth(line)};
    }
};

// "‹ Sessions": the page's way back.
class BackButton final : public QAbstractButton
{
public:
    explicit BackButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(QStringLiteral("Sessions"));
        setAccessibleName(QStringLiteral("Sessions"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(CVFont::ui(11, QFont::Medium));
        const double side = SymbolIcon::boxSide(CVFont::scaledSize(11));
        return {static_cast<int>(std::ceil(side + 3 + metrics.horizontalAdvance(text()))),
                static_cast<int>(std::ceil(std::max(side, metrics.height())))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFont font = CVFont::ui(11, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QColor ink = textAt(0.52);
        const double side = SymbolIcon::boxSide(CVFont::scaledSize(11));
        SymbolIcon::paint(painter,
                          QRectF(0, (height() - side) / 2, side, side),
                          QStringLiteral("chevron.left"),
                          CVFont::scaledSize(11),
                          ink);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QPointF(side + 3, (height() + metrics.ascent() - metrics.descent()) / 2), text());
    }
};

} // namespace

TimelineRow::TimelineRow(const ActivityTimelineEntry& entry, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    auto* glyph = new GlyphMark(this);
    m_glyph = glyph;
    row->addWidget(glyph, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_title = new TitleLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(CVFont::ui(11.5, QFont::Medium));
    {
        QPalette colours = m_title->palette();
        colours.setColor(QPalette::WindowText, CVInterfaceStyle::current().text());
        m_title->setPalette(colours);
    }
    m_title->setWordWrap(true);
    m_tool = plainLabel({}, CVFont::mono(9.5, QFont::Medium), textAt(0.52), this);
    m_time = plainLabel({}, CVFont::mono(9, QFont::Medium), textAt(0.35), this);
    // The tool name follows the title; the time keeps to the right edge.
    line->addWidget(m_title);
    line->addWidget(m_tool);
    line->addSpacing(6);
    line->addStretch(1);
    line->addWidget(m_time);
    column->addLayout(line);
    m_detail = new DetailView(CVFont::mono(10, QFont::Normal), textAt(0.52), this);
    column->addWidget(m_detail);
    m_origin = plainLabel({}, CVFont::ui(9, QFont::Normal), textAt(0.35), this);
    column->addWidget(m_origin);
    row->addLayout(column, 1);
    setEntry(entry);
}

void TimelineRow::setEntry(const ActivityTimelineEntry& entry)
{
    m_entry = entry;
    static_cast<GlyphMark*>(m_glyph)->set(TimelineText::glyph(entry, CVInterfaceStyle::current()));
    setOutsideText(m_title, qs(entry.title()), TextFlow::prose);
    setOutsideText(m_tool, qs(entry.tool().value_or("")));
    m_tool->setVisible(entry.tool().has_value());
    m_time->setText(TimelineText::timeOfDay(entry.timestamp(), QLocale()));
    m_detail->setVisible(entry.detail().has_value());
    m_origin->setText(TimelineText::origin(entry.origin(), entry.kind()));
    cutDetail();
}

void TimelineRow::cutDetail()
{
    if (!m_entry.detail())
        return;
    // Every hidden character as its mark, so no isolate of the agent's own stands in the lines.
    const QString detail = shownText(*m_entry.detail()).text;
    const int width = std::max(m_detail->width(), 100);
    static_cast<DetailView*>(m_detail)->setLines(cutToLines(detail, m_detail->font(), width, kDetailLines).lines);
}

void TimelineRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    cutDetail();
}

QStringList TimelineRow::shownTexts() const
{
    QStringList texts{m_title->text()};
    if (m_tool->isVisibleTo(this))
        texts << m_tool->text();
    texts << m_time->text();
    if (m_detail->isVisibleTo(this))
        texts << static_cast<DetailView*>(m_detail)->text();
    texts << m_origin->text();
    return texts;
}

SessionTimelineView::SessionTimelineView(EventStore& store, PanelState& panel, std::string sessionID, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_panel(panel)
    , m_sessionID(std::move(sessionID))
{
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(14, 8, 14, 8);
    page->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* back = new BackButton(this);
    connect(back, &QAbstractButton::clicked, this, [this] { goBack(); });
    header->addWidget(back);
    header->addStretch(1);
    header->addSpacing(8);
    auto* heading = plainLabel({}, CVFont::ui(12, QFont::DemiBold), CVInterfaceStyle::current().text(), this);
    heading->setText(QStringLiteral("Activity timeline"));
    header->addWidget(heading);
    page->addLayout(header);

    m_title = plainLabel({}, CVFont::ui(11, QFont::Medium), textAt(0.52), this);
    page->addWidget(m_title);

    m_empty = plainLabel({}, CVFont::ui(12, QFont::Normal), textAt(0.52), this);
    m_empty->setText(QStringLiteral("No activity recorded yet."));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(70);
    page->addWidget(m_empty);

    m_scroll = listScrollArea(this, m_listLayout);
    m_listBody = m_scroll->widget();
    m_scroll->countItems(QStringLiteral("event"), QStringLiteral("events"));
    page->addWidget(m_scroll);

    auto* footnote = plainLabel({}, CVFont::ui(9.5, QFont::Normal), textAt(0.35), this);
    footnote->setText(QStringLiteral("Events observed by Corvelle. Saved on this computer for up to 7 days."));
    footnote->setObjectName(QStringLiteral("timelineFooter"));
    page->addWidget(footnote);

    // Kept hidden while the panel is collapsed, it catches up when shown again.
    auto follow = [this] {
        if (putAway(this))
            m_stale = true;
        else
            rebuild();
    };
    connect(&m_store, &EventStore::timelineChanged, this, follow);
    connect(&m_store, &EventStore::sessionsChanged, this, follow);
    rebuild();
}

void SessionTimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        m_stale = false;
        rebuild();
    }
}

void SessionTimelineView::rebuild()
{
    auto entries = m_store.timeline().entries(m_sessionID);
    std::reverse(entries.begin(), entries.end());
    setOutsideText(m_title, TimelineText::title(m_store.sessions(), entries, m_sessionID), TextFlow::prose);

    for (QWidget* divider : m_dividers)
        delete divider;
    m_dividers.clear();
    m_order = m_rows.sync(
        entries,
        [](const ActivityTimelineEntry& entry) { return entry.id(); },
        [this](const ActivityTimelineEntry& entry) { return new TimelineRow(entry, m_listBody); },
        [](TimelineRow& row, const ActivityTimelineEntry& entry) { row.setEntry(entry); });

    int at = 0;
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        TimelineRow* row = m_order[i];
        m_listLayout->removeWidget(row);
        m_listLayout->insertWidget(at++, row);
        ScrollCue::markItem(row);
        if (i + 1 < m_order.size()) {
            // A hairline under the text column, not under the glyphs.
            auto* divider = hairline(CVColor::hair(), m_listBody);
            auto* holder = new QWidget(m_listBody);
            auto* indent = new QHBoxLayout(holder);
            indent->setContentsMargins(19, 0, 0, 0);
            indent->addWidget(divider);
            m_listLayout->insertWidget(at++, holder);
            m_dividers.push_back(holder);
        }
    }

    const bool empty = m_order.empty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    // The list is as tall as its entries ask, whatever the rows hold (taller ones scroll); a panel
    // capped by a short screen makes it shorter, never the footer or the rows run over each other.
    const int height = TimelineText::listHeight(m_order.size());
    m_scroll->setHeights(height, height);
}

QString SessionTimelineView::titleText() const
{
    return m_title->text();
}

std::vector<TimelineRow*> SessionTimelineView::rows() const
{
    return m_order;
}

int SessionTimelineView::listHeight() const
{
    return m_scroll->isVisibleTo(this) ? m_scroll->askedHeight() : 0;
}

bool SessionTimelineView::showsEmptyState() const
{
    return m_empty->isVisibleTo(this);
}

int SessionTimelineView::dividerCount() const
{
    return static_cast<int>(m_dividers.size());
}

void SessionTimelineView::goBack()
{
    m_panel.setTimelineSessionID(std::nullopt);
}

} // namespace corvelle
