/*
 * Builds the command palette page and its rows. The constructor fills in default callbacks and
 * lays out the search field, the note line, the empty label, a scrolling list and a foot row for
 * approve-all, which it registers with a DecisionControls gate. It connects store and
 * decision-gate signals to `refresh`, and loads past sessions on a FileThreads worker, posting
 * them back to the GUI thread. `refresh` asks `PaletteModel::hits` for the list, peels approve-all
 * off its end into the foot row, syncs the rest by id through KeyedRows, and tells the gate which
 * request ids approve-all covers. Clicks and Return both go through `runHit`, which builds
 * `PaletteModel::Actions` over the gate, the store and the options and lets `PaletteModel::run`
 * choose what happens.
 */
#include "app/views/PaletteView.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/PutAway.h"
#include "app/kit/ShownText.h"
#include "app/kit/SymbolMark.h"
#include "app/kit/TextLines.h"
#include "app/panel/DecisionGate.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/services/FileThreads.h"
#include "app/views/DecisionControls.h"
#include "app/views/SymbolButton.h"
#include "core/history/SessionHistory.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvelle
{
namespace
{

std::vector<ResumeEntry> recentSessions()
{
    // The default loadHistory, so it runs on the worker thread.
    return SessionHistory::shared().load(PaletteView::kHistoryLimit);
}

// The ids of the waiting permission requests: what approve-all decides. Questions are answered
// one by one, on their cards.
std::vector<std::string> approvable(const EventStore& store)
{
    std::vector<std::string> ids;
    // A request whose questions list holds entries is skipped, while an absent or empty list
    // counts: three pending requests, one of them with two questions, give two ids.
    for (const PendingApproval& approval : store.pending()) {
        if (!approval.inbound.questions || approval.inbound.questions->empty())
            ids.push_back(approval.id);
    }
    return ids;
}

void jumpWithSharedJumper(const JumpRequest& request)
{
    // With no shared jumper the request is dropped and nothing happens.
    if (TerminalJumper* jumper = TerminalJumper::shared())
        jumper->jump(request);
}

} // namespace

PaletteRow::PaletteRow(const PaletteHit& hit, QWidget* parent)
    : ClickableRow(hit, parent)
{
    // Glyph, title and subtitle sit side by side, and the trailing stretch keeps them at the left
    // edge.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    m_icon = new SymbolMark(hit.icon, CVFont::scaledSize(11), hit.tint, this, 16);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_title = linesLabel({}, CVFont::ui(11.8, QFont::Medium), CVInterfaceStyle::current().text(), 1, this);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_subtitle = plainLabel({}, CVFont::mono(9.5, QFont::Medium), hintColor(), this);
    row->addWidget(m_subtitle, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The constructor and later updates share one path, so a row built from a hit and one updated
    // to it look the same.
    setHit(hit);
}

void PaletteRow::setHit(const PaletteHit& hit)
{
    // Replaces what item() and hit() return, so a later click passes on the new hit.
    setItem(hit);
    m_icon->set(hit.icon, hit.tint);
    m_title->setText(hit.title);
    setOutsideText(m_subtitle, hit.subtitle.value_or(QString()));
    // A hit without a subtitle hides the label, and subtitleText then returns empty.
    m_subtitle->setVisible(hit.subtitle.has_value());
    setAccessibleName(hit.title);
}

QString PaletteRow::subtitleText() const
{
    // Visibility is taken relative to the row, so the answer holds even while the row itself is
    // not on screen.
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

void PaletteRow::paintEvent(QPaintEvent*)
{
    // A row that waits before it may decide shows no hover: nothing looks pressable that would
    // swallow the press.
    if (!isHovering() || !isEnabled())
        return;
    // A row has no fill of its own: only hovering draws this rounded 8 px shape.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, hoverFill());
}

QColor PaletteRow::hintColor()
{
    // Small words at 0.35 of the text were under 3:1 on the black panel: 0.55 reads at 4.5:1 or
    // more in every style, on a hovered row too.
    return textAt(0.55);
}

QColor PaletteRow::hoverFill()
{
    return whiteAt(0.045);
}

PaletteView::PaletteView(EventStore& store, Options options, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_options(std::move(options))
{
    // Missing callbacks get defaults, so the rest of the page calls these three without checking;
    // close and openSettings get none.
    if (!m_options.loadHistory)
        m_options.loadHistory = recentSessions;
    if (!m_options.jump)
        m_options.jump = jumpWithSharedJumper;
    if (!m_options.launch)
        m_options.launch = launchWithSharedLauncher;

    // Fixed to the panel's effective width.
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(12, 6, 12, 10);
    page->setSpacing(0);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(8, 0, 4, 8);
    search->setSpacing(8);
    auto* mark =
        new SymbolMark(QStringLiteral("magnifyingglass"), CVFont::scaledSize(11), PaletteRow::hintColor(), this);
    mark->setAccessibleName({});
    search->addWidget(mark, 0, Qt::AlignVCenter);
    m_field = new QLineEdit(this);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Jump, resume, approve\u2026"));
    m_field->setFont(CVFont::ui(13, QFont::Normal));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, CVInterfaceStyle::current().text());
    fieldPalette.setColor(QPalette::PlaceholderText, PaletteRow::hintColor());
    m_field->setPalette(fieldPalette);
    m_field->setAutoFillBackground(false);
    m_field->setAccessibleName(QStringLiteral("Search the palette"));
    search->addWidget(m_field, 1, Qt::AlignVCenter);
    auto* closeButton = new SymbolButton(
        QStringLiteral("xmark"), CVFont::scaledSize(9), 20, [] { return textAt(0.52); }, this);
    closeButton->setCircleFill(whiteAt(0.07));
    closeButton->setAccessibleName(QStringLiteral("Close the palette"));
    closeButton->setToolTip(QStringLiteral("Close the palette"));
    // A palette given no close callback ignores the button.
    connect(closeButton, &QAbstractButton::clicked, this, [this] {
        if (m_options.close)
            m_options.close();
    });
    search->addWidget(closeButton, 0, Qt::AlignVCenter);
    page->addLayout(search);
    page->addWidget(hairline(whiteAt(0.055), this));
    // A hit that did not do what was asked says so here, in one line; the log keeps the detail.
    m_note = plainLabel({}, CVFont::ui(10.5, QFont::Normal), CVColor::stop(), this);
    m_note->setWordWrap(true);
    m_note->setContentsMargins(8, 8, 8, 0);
    m_note->setVisible(false);
    page->addWidget(m_note);

    m_empty =
        plainLabel(QStringLiteral("Nothing matches."), CVFont::ui(11, QFont::Normal), PaletteRow::hintColor(), this);
    m_empty->setContentsMargins(8, 10, 8, 6);
    page->addWidget(m_empty);
    // Sets m_listLayout, which the next lines and refresh rely on; the stretch is added before any
    // row exists.
    m_scroll = listScrollArea(this, m_listLayout);
    m_listBody = m_scroll->widget();
    m_scroll->countItems(QStringLiteral("result"), QStringLiteral("results"));
    m_listLayout->addStretch(1);
    page->addSpacing(4);
    page->addWidget(m_scroll);
    // Approve-all has a place of its own below the list, kept while it is hidden: a request
    // that arrives neither moves a row nor grows the page under the pointer.
    m_foot = new PaletteRow(PaletteHit{}, this);
    m_foot->setObjectName(QStringLiteral("approveAllRow"));
    QSizePolicy footPolicy = m_foot->sizePolicy();
    footPolicy.setRetainSizeWhenHidden(true);
    m_foot->setSizePolicy(footPolicy);
    m_foot->setActivated([this](const PaletteHit& activated) { runHit(activated); });
    m_foot->hide();
    page->addWidget(m_foot);
    page->addStretch(1);
    m_gate = new DecisionControls(this, [] { return std::string("palette"); });
    // Registered with no ids: refresh supplies the ids each time approve-all is shown.
    Decides none;
    none.kind = Decides::Kind::approveRequests;
    m_footControl = m_gate->add(m_foot, none);

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { runReturn(); });
    // A request or a session that arrives while the palette is open shows up in it at once.
    // Kept hidden while the panel is collapsed, it catches up when shown again.
    auto follow = [this] {
        // A collapsed panel only marks the page stale, and showEvent refreshes it when it is shown
        // again.
        if (putAway(this))
            m_stale = true;
        else
            refresh();
    };
    connect(&m_store, &EventStore::pendingChanged, this, follow);
    connect(&m_store, &EventStore::sessionsChanged, this, follow);
    m_decisions = m_options.decisions;
    if (m_decisions)
        connect(m_decisions, &DecisionGate::changed, this, follow);
    // With no DecisionGate given, the gate stays open.
    m_gate->setOpen(!m_decisions || m_decisions->decisionsAllowed());

    refresh();
    // The live sessions and requests show at once; the past ones join when read.
    (void)FileThreads::shared().run([load = m_options.loadHistory, guard = QPointer<PaletteView>(this)] {
        auto history = std::make_shared<std::vector<ResumeEntry>>(load());
        GuiThread::post([guard, history] {
            if (!guard)
                return;
            guard->m_history = std::move(*history);
            guard->m_historyLoaded = true;
            guard->refresh();
        });
    });
}

std::vector<PaletteHit> PaletteView::hits() const
{
    // While decisions are off nothing offers to approve.
    const bool allowed = !m_decisions || m_decisions->decisionsAllowed();
    return PaletteModel::hits(
        allowed ? approvable(m_store).size() : 0, m_store.activeSessions(), m_history, m_field->text());
}

std::vector<PaletteRow*> PaletteView::rows() const
{
    // Approve-all is the model's last hit, so appending the foot keeps the order of hits().
    std::vector<PaletteRow*> shown = m_order;
    if (m_foot->isVisibleTo(this))
        shown.push_back(m_foot);
    return shown;
}

void PaletteView::setClock(GateClockPass pass, std::function<double()> clock)
{
    m_gate->setClock(pass, std::move(clock));
}

void PaletteView::refreshWait()
{
    m_gate->refresh();
}

QString PaletteView::emptyText() const
{
    return m_empty->isVisibleTo(this) ? m_empty->text() : QString();
}

QString PaletteView::noteText() const
{
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

void PaletteView::setNote(const QString& line)
{
    m_note->setText(line);
    m_note->setVisible(!line.isEmpty());
}

// The hits are computed afresh, so the index from returnTarget points into the same list it was
// chosen from.
void PaletteView::runReturn()
{
    const std::vector<PaletteHit> current = hits();
    if (const auto target = PaletteModel::returnTarget(current))
        runHit(current[*target]);
}

void PaletteView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Catches up on store changes skipped while the page was put away.
    if (m_stale) {
        m_stale = false;
        refresh();
    }
    // Each time the page shows, the field takes focus, so typing lands in the search.
    m_field->setFocus(Qt::OtherFocusReason);
}

void PaletteView::refresh()
{
    std::vector<PaletteHit> current = hits();
    std::optional<PaletteHit> approveAll;
    // Only the last hit is checked, because the model puts approve-all nowhere else.
    if (!current.empty() && current.back().kind == PaletteHit::Kind::approveAll) {
        approveAll = std::move(current.back());
        current.pop_back();
    }
    // Rows are matched by hit id: a known id keeps its row and gets setHit, and a new id gets a
    // row in the list body wired to runHit. m_order follows the hits' order.
    m_order = m_rows.sync(
        current,
        [](const PaletteHit& hit) { return hit.id; },
        [this](const PaletteHit& hit) {
            auto* row = new PaletteRow(hit, m_listBody);
            row->setActivated([this](const PaletteHit& activated) { runHit(activated); });
            return row;
        },
        [](PaletteRow& row, const PaletteHit& hit) { row.setHit(hit); });
    // What approve-all decides is what its row counts: a count that changes restarts its wait.
    Decides decides;
    decides.kind = Decides::Kind::approveRequests;
    if (approveAll) {
        m_foot->setHit(*approveAll);
        decides.ids = approvable(m_store);
    }
    m_foot->setVisible(approveAll.has_value());
    // Checked on every refresh, so a change reported by the DecisionGate opens or closes the gate.
    m_gate->setOpen(!m_decisions || m_decisions->decisionsAllowed());
    m_gate->setDecides(m_footControl, std::move(decides));
    // The cap grows with the text as the rows do: at a large text scale it holds as many rows.
    showRows(m_scroll, m_listLayout, m_empty, m_order, static_cast<int>(std::ceil(CVFont::scaledSize(kMaxListHeight))));
    // Must follow showRows: with approve-all at the foot the page is not empty, even when the list
    // is.
    if (approveAll)
        m_empty->hide();
}

void PaletteView::runHit(const PaletteHit& hit)
{
    // Close and failure callbacks may run after the page is destroyed, for instance when a launch
    // answers late; they check this pointer first.
    QPointer<PaletteView> self(this);
    PaletteModel::Actions actions;
    actions.approveAll = [this] {
        // A ticket comes only when the gate lets the counted requests through; without one nothing
        // is decided and false goes back.
        const auto ticket = m_gate->take(m_footControl);
        if (!ticket)
            return false;
        m_store.decide(*ticket);
        return true;
    };
    // Read when the hit runs; no gate counts as allowed, as in hits().
    actions.decisionsAllowed = [gate = m_decisions] { return !gate || gate->decisionsAllowed(); };
    actions.jump = m_options.jump;
    actions.launch = m_options.launch;
    actions.openSettings = m_options.openSettings;
    // A launch may answer after the palette was closed some other way.
    actions.close = [self] {
        if (self && self->m_options.close)
            self->m_options.close();
    };
    actions.failed = [self](const QString& line) {
        if (self)
            self->setNote(line);
    };
    // Clears the last note first, so any note shown describes only this run.
    setNote({});
    PaletteModel::run(hit, actions);
}

} // namespace corvelle
