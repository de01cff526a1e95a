/*
 * Builds the history page: past sessions listed as rows that can be resumed in a terminal.
 * resumeSession turns an entry into a command line, hands it to a launch function, and reports the
 * outcome through launched and failed callbacks. HistoryList uses the shared launcher unless
 * setLauncher replaces it; a resume that starts closes the page, and one that fails shows a note.
 * Rows are synced by entry id and carry the agent icon, task, tinted folder, age, and a Resume
 * pill that widens on hover. Above them, a recap beside the still mascot shows today's stats and
 * level.
 */
#include "app/views/HistoryPage.h"

#include "app/kit/AgeText.h"
#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/Contrast.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/PlainText.h"
#include "app/kit/ShownText.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/TerminalLauncher.h"
#include "app/views/HistoryText.h"
#include "app/views/SymbolButton.h"
#include "core/base/Dates.h"
#include "core/base/Log.h"
#include "core/terminal/TerminalCommand.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

// The mascot beside the recap, standing still.
class GhostMark final : public QWidget
{
public:
    explicit GhostMark(QWidget* parent)
        : QWidget(parent)
    {
        // The scale is set before measuring, so the fixed size matches the drawn ghost plus 1 px
        // of slack.
        m_ghost.px = 1.5;
        setFixedSize(m_ghost.size().toSize() + QSize(1, 1));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_ghost.paint(painter, QPointF(0, 0), 0, true);
    }

private:
    PixelGhost m_ghost;
};

} // namespace

void launchWithSharedLauncher(const std::string& line, const std::string& purpose, std::function<void(bool)> done)
{
    // This runs synchronously: done receives the result of run before this function returns.
    done(TerminalLauncher::shared().run(line, purpose));
}

QString resumeFailureLine(ResumeFailure failure)
{
    switch (failure) {
    case ResumeFailure::unsafe:
        return QStringLiteral("This session can't be resumed from here: its id or folder is not safe to put in a "
                              "command.");
    case ResumeFailure::noTerminal:
        return QStringLiteral("No terminal could be started to resume the session.");
    }
    // Any value not handled above yields an empty line.
    return {};
}

void resumeSession(const ResumeEntry& entry,
                   const TerminalLaunch& launch,
                   std::function<void()> launched,
                   std::function<void(const QString& line)> failed)
{
    const auto line = TerminalCommand::resume(entry.source, entry.id, entry.cwd);
    // No line means the id or folder could not be put in a command. The failed callback gets the
    // "unsafe" line and no launch is tried.
    if (!line) {
        // The id and folder come from files agents wrote: not repeated in the log either.
        logLine("not resuming a " + entry.source + " session: its id or folder is not safe to put in a command");
        if (failed)
            failed(resumeFailureLine(ResumeFailure::unsafe));
        return;
    }
    // Without a launcher, this returns without calling either callback.
    if (!launch)
        return;
    // The launcher logs why no terminal started.
    launch(*line, "resuming the session", [launched = std::move(launched), failed = std::move(failed)](bool started) {
        if (started && launched)
            launched();
        else if (!started && failed)
            failed(resumeFailureLine(ResumeFailure::noTerminal));
    });
}

ResumeAffordance::ResumeAffordance(QWidget* parent)
    : QWidget(parent)
{
    // Clicks pass through to the row underneath, which handles activation.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ResumeAffordance::setActive(bool active)
{
    // A repeated state returns early, so no relayout is triggered.
    if (active == m_active)
        return;
    m_active = active;
    updateGeometry();
    update();
}

QSize ResumeAffordance::sizeHint() const
{
    const double arrow = SymbolIcon::boxSide(CVFont::scaledSize(10));
    // The side padding is 10 per side when active and 6 per side at rest. This matches the
    // starting x in paintEvent.
    double width = arrow + (m_active ? 20 : 12);
    if (m_active)
        width += QFontMetricsF(CVFont::ui(10.5, QFont::DemiBold)).horizontalAdvance(QStringLiteral("Resume")) + 5;
    // The height is the taller of the arrow and the label, plus 5 above and below.
    const double height = std::max(arrow, QFontMetricsF(CVFont::ui(10.5, QFont::DemiBold)).height()) + 10;
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QColor ResumeAffordance::fill(bool active)
{
    return active ? CVInterfaceStyle::current().accent() : whiteAt(0.06);
}

QColor ResumeAffordance::ink(bool active)
{
    // At rest the arrow at 0.35 of the text was about 2.6:1 on its pill.
    return active ? textOn(fill(true)) : textAt(0.52);
}

void ResumeAffordance::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget. A radius of half the
    // height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, fill(m_active));

    const QColor ink = ResumeAffordance::ink(m_active);
    double x = m_active ? 10 : 6;
    if (m_active) {
        const QFont font = CVFont::ui(10.5, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(ink);
        // This baseline centres the text's ascent-to-descent box vertically in the pill.
        const double baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(x, baseline), QStringLiteral("Resume"));
        // The arrow follows the label after a 5 px gap, the same +5 that sizeHint counts.
        x += metrics.horizontalAdvance(QStringLiteral("Resume")) + 5;
    }
    // The arrow grows with the text scale, as "Resume" beside it does.
    const double size = CVFont::scaledSize(10);
    const double side = SymbolIcon::boxSide(size);
    SymbolIcon::paint(
        painter, QRectF(x, (height() - side) / 2, side, side), QStringLiteral("arrow.uturn.forward"), size, ink);
}

HistoryRow::HistoryRow(const ResumeEntry& entry, QWidget* parent)
    : ClickableRow(entry, parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 8, 20, 8);
    row->setSpacing(11);

    m_icon = new AgentIcon(QString::fromStdString(entry.source), 18, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_task = new LinesLabel(this);
    m_task->setMaxLines(1);
    m_task->setFont(CVFont::ui(12, QFont::Normal));
    m_task->setColor(textAt(0.92));
    column->addWidget(m_task);
    auto* line = new QHBoxLayout;
    line->setSpacing(5);
    m_folder = plainLabel({}, CVFont::mono(10, QFont::DemiBold), {}, this);
    m_age = plainLabel({}, CVFont::mono(10, QFont::Medium), textAt(0.35), this);
    line->addWidget(m_folder);
    line->addWidget(m_age);
    line->addStretch(1);
    column->addLayout(line);
    row->addLayout(column, 1);
    row->addSpacing(8);

    m_affordance = new ResumeAffordance(this);
    row->addWidget(m_affordance, 0, Qt::AlignVCenter);
    // The constructor fills its labels through setEntry, the same path later updates use.
    setEntry(entry);
}

void HistoryRow::setEntry(const ResumeEntry& entry)
{
    // The row's item is replaced, so activation hands back the current entry rather than the one
    // built with.
    setItem(entry);
    m_task->setText(QString::fromStdString(entry.task));
    const QString folder = HistoryText::folderName(entry.cwd);
    setOutsideText(m_folder, folder);
    // The tint comes from the folder name, so the same folder gets the same colour in every row.
    QColor tint = SessionGlyph::tint(folder.toStdString());
    tint.setAlphaF(0.9f);
    QPalette palette = m_folder->palette();
    palette.setColor(QPalette::WindowText, tint);
    m_folder->setPalette(palette);
    m_age->setText(QStringLiteral("\u00B7 ") + ageString(entry.date));
    setToolTip(plainToolTip(HistoryText::tooltip(entry)));
}

void HistoryRow::paintEvent(QPaintEvent*)
{
    // Only a hovered row paints a background; at rest it is left transparent.
    if (!isHovering())
        return;
    QPainter painter(this);
    painter.fillRect(rect(), whiteAt(0.055));
}

void HistoryRow::hoverChanged(bool hovering)
{
    // Hovering switches the pill to its wider "Resume" form; setActive's updateGeometry lets the
    // row make room.
    m_affordance->setActive(hovering);
}

HistoryList::HistoryList(QWidget* parent)
    : QWidget(parent)
    , m_launch(launchWithSharedLauncher)
{
    // The width is fixed to the effective panel width read at construction and is not updated
    // here.
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 4, 0, 10);
    page->setSpacing(0);

    // Header with its hairline.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 6);
    headerRow->setSpacing(8);
    QFont title = CVFont::mono(10, QFont::DemiBold);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    headerRow->addWidget(plainLabel(QStringLiteral("HISTORY"), title, textAt(0.55), header));
    m_hint = plainLabel({}, CVFont::ui(10, QFont::Normal), textAt(0.35), header);
    headerRow->addWidget(m_hint);
    headerRow->addStretch(1);
    headerRow->addSpacing(8);
    auto* closeButton = new SymbolButton(
        QStringLiteral("xmark"), CVFont::scaledSize(9), 20, [] { return textAt(0.52); }, header);
    closeButton->setObjectName(QStringLiteral("close"));
    closeButton->setCircleFill(whiteAt(0.07));
    closeButton->setAccessibleName(QStringLiteral("Close history"));
    closeButton->setToolTip(QStringLiteral("Close history"));
    // Clicking does nothing until setClose supplies a callback.
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    headerRow->addWidget(closeButton, 0, Qt::AlignVCenter);
    page->addWidget(header);
    page->addWidget(hairline(whiteAt(0.055), this));

    // Recap.
    auto* recapRow = new QHBoxLayout;
    recapRow->setContentsMargins(20, 6, 20, 6);
    recapRow->setSpacing(8);
    recapRow->addWidget(new GhostMark(this), 0, Qt::AlignVCenter);
    m_recap = plainLabel({}, CVFont::mono(10, QFont::Medium), textAt(0.52), this);
    recapRow->addWidget(m_recap);
    recapRow->addStretch(1);
    recapRow->addSpacing(8);
    m_level = plainLabel({}, CVFont::mono(10, QFont::DemiBold), textAt(0.4), this);
    recapRow->addWidget(m_level);
    page->addLayout(recapRow);
    // A resume the user asked for that did not start says so here; the log keeps the detail.
    m_note = plainLabel({}, CVFont::ui(10.5, QFont::Normal), CVColor::stop(), this);
    m_note->setContentsMargins(20, 2, 20, 4);
    // Hidden until a resume fails; each new attempt hides it again.
    m_note->setVisible(false);
    page->addWidget(m_note);

    // Rows or the empty line.
    m_empty = plainLabel({}, CVFont::ui(11, QFont::Normal), textAt(0.35), this);
    // The page's side inset, as the header and the recap have it: never against the panel's edge.
    m_empty->setContentsMargins(20, 14, 20, 14);
    page->addWidget(m_empty);
    m_scroll = listScrollArea(this, m_listLayout);
    m_listBody = m_scroll->widget();
    m_scroll->countItems(QStringLiteral("past session"), QStringLiteral("past sessions"));
    m_listLayout->addStretch(1);
    // The space above the rows goes with them: "Loading…" and the empty line sit right
    // under the recap.
    m_listGap = new QWidget(this);
    // A 5 px spacer above the rows. It is shown only while there are rows, so the empty line sits
    // right under the recap.
    m_listGap->setFixedHeight(5);
    page->addWidget(m_listGap);
    page->addWidget(m_scroll);
    page->addStretch(1);

    refreshRecap();
    // The page starts empty and not loading, so the empty line shows until entries arrive.
    setEntries({}, false);
}

void HistoryList::setEntries(const std::vector<ResumeEntry>& entries, bool loading)
{
    // Rows are matched by id. A known id keeps its row and refreshes it through setEntry, while a
    // new id gets a row whose activation calls resume. m_order holds the rows in the order given.
    m_order = m_rows.sync(
        entries,
        [](const ResumeEntry& entry) { return entry.id; },
        [this](const ResumeEntry& entry) {
            auto* row = new HistoryRow(entry, m_listBody);
            row->setActivated([this](const ResumeEntry& activated) { resume(activated); });
            return row;
        },
        [](HistoryRow& row, const ResumeEntry& entry) { row.setEntry(entry); });
    m_empty->setText(HistoryText::emptyText(loading));
    m_hint->setText(HistoryText::hint(!m_order.empty()));
    // The hint line is hidden whenever its text is empty.
    m_hint->setVisible(!m_hint->text().isEmpty());
    // kMaxListHeight is passed as the list's height cap.
    showRows(m_scroll, m_listLayout, m_empty, m_order, kMaxListHeight);
    m_listGap->setVisible(!m_order.empty());
    // The recap is read again on every update, so today's stats follow the clock and the log.
    refreshRecap();
}

void HistoryList::setClose(std::function<void()> close)
{
    m_close = std::move(close);
}

void HistoryList::setLauncher(TerminalLaunch launch)
{
    m_launch = std::move(launch);
}

void HistoryList::refreshRecap()
{
    // "Today" is the day that holds the current Unix time.
    const double now = nowUnix();
    m_recap->setText(HistoryText::recap(StatsLog::today(now)));
    m_level->setText(HistoryText::level(StatsLog::mascotLevel(StatsLog::totals())));
}

std::vector<HistoryRow*> HistoryList::rows() const
{
    return m_order;
}

QString HistoryList::recapText() const
{
    return m_recap->text();
}

QString HistoryList::emptyText() const
{
    // isVisibleTo(this) is relative to the list, so the answer holds even while the page itself is
    // off screen. A hidden label reads as empty.
    return m_empty->isVisibleTo(this) ? m_empty->text() : QString();
}

QString HistoryList::hintText() const
{
    return m_hint->isVisibleTo(this) ? m_hint->text() : QString();
}

QString HistoryList::noteText() const
{
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

int HistoryList::listHeight() const
{
    // A hidden list reports a height of 0.
    return m_scroll->isVisibleTo(this) ? m_scroll->askedHeight() : 0;
}

void HistoryList::resume(const ResumeEntry& entry)
{
    m_note->setVisible(false);
    // A QPointer guards the callbacks: a replaced launcher may finish after the list is deleted,
    // and self is null then.
    QPointer<HistoryList> self(this);
    resumeSession(
        entry,
        m_launch,
        [self] {
            // A resume that started closes the page, provided a close callback was set.
            if (self && self->m_close)
                self->m_close();
        },
        [self](const QString& line) {
            if (!self)
                return;
            self->m_note->setText(line);
            self->m_note->setVisible(true);
        });
}

} // namespace corvelle
