#include "app/views/ExpandedContent.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/HeaderIconButton.h"
#include "app/kit/OutsideText.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/ShownText.h"
#include "app/kit/StyleScope.h"
#include "app/kit/SymbolMark.h"
#include "app/kit/UsageChips.h"
#include "app/kit/WideButton.h"
#include "app/panel/DecisionGate.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/prefs/KeyEventAdapter.h"
#include "app/services/CodexQuestions.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/EventStore.h"
#include "app/services/UsageModel.h"
#include "app/views/ActivityCard.h"
#include "app/views/ApprovalCard.h"
#include "app/views/ApprovalCardModel.h"
#include "app/views/CodexQuestionCard.h"
#include "app/views/SessionTimelineView.h"
#include "app/views/WidgetsView.h"
#include "core/base/Log.h"
#include "core/records/UnsavedRecords.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace corvelle
{
namespace
{

using namespace ExpandedLayout;

/// A page that is not available here: takes no room.
class EmptyPage final : public QWidget
{
public:
    using QWidget::QWidget;
    // Zero size, so the column gives no height to a page or card that could not be built.
    QSize sizeHint() const override
    {
        return QSize(0, 0);
    }
};

// White at 62% opacity: the tint of header buttons whose page or feature is off.
QColor inactiveTint()
{
    QColor colour(Qt::white);
    colour.setAlphaF(0.62f);
    return colour;
}

// The new layout is installed on `holder`, which owns it. It is returned so the caller can add
// widgets to it.
QHBoxLayout* row(QWidget* holder, int spacing, QMargins margins)
{
    auto* layout = new QHBoxLayout(holder);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

// Plain text, so store strings with markup-like characters show as they are. Word wrap gives the
// label a height that depends on its width, which `sizeHint` relies on.
QLabel* lineLabel(QWidget* parent, const QFont& font)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Takes items from the front until the layout is empty. Widgets are hidden at once but deleted
// later, because a header button's own click handler can lead here through `refresh`. Deleting a
// widget inside its own signal handler is not allowed in Qt.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

/// The content area's column. Every card is centred over the panel: a narrower one (the single
/// session card) leaves the same room either side, a wider one (the approval card keeps a margin
/// outside its tint) overhangs both edges by the same amount.
class CentringColumn final : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    // The base layout places the items first. Then each widget whose width differs from the
    // contents rect is moved sideways so the gaps on both sides match, keeping its y. For example,
    // with a contents rect 400 wide starting at 0, a 360-wide card moves to x = 20 and a 420-wide
    // card to x = -10.
    void setGeometry(const QRect& rect) override
    {
        QVBoxLayout::setGeometry(rect);
        const QRect inside = contentsRect();
        for (int i = 0; i < count(); ++i) {
            QWidget* widget = itemAt(i)->widget();
            if (widget && widget->width() != inside.width())
                widget->move(inside.left() + (inside.width() - widget->width()) / 2, widget->y());
        }
    }
};

} // namespace

ExpandedContent::ExpandedContent(
    EventStore& store, PanelState& panel, UsageModel* usage, DecisionGate* decisions, Options options, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_panel(panel)
    , m_usage(usage)
    , m_decisions(decisions)
    , m_options(std::move(options))
{
    // Seeded from the current state, so the first refresh does not treat an existing request or
    // timeline as newly arrived and close pages because of it.
    m_hadPending = !store.pending().empty();
    m_lastTimeline = panel.timelineSessionID();

    // Column order from top to bottom: header, 4 px, usage row, digest, privacy, save, the content
    // host (stretch 1), rules footer.
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    m_header = new QWidget(this);
    // The band holds left wing, gap, right wing. `refreshHeader` sets the wings' widths and the
    // gap's size from the notch on every refresh.
    auto* band = row(m_header, 0, QMargins(8, 0, 8, 0));
    m_leftWing = new QWidget(m_header);
    // Left-wing buttons pack toward the leading edge and right-wing buttons toward the trailing
    // edge, so both sets sit away from the gap.
    row(m_leftWing, 8, QMargins())->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_gap = new QWidget(m_header);
    m_rightWing = new QWidget(m_header);
    row(m_rightWing, 8, QMargins())->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    band->addWidget(m_leftWing);
    band->addWidget(m_gap);
    band->addWidget(m_rightWing);
    m_column->addWidget(m_header);
    m_column->addSpacing(4);

    m_usageRow = new QWidget(this);
    auto* usageLayout = row(m_usageRow, 0, QMargins(16, 0, 16, 6));
    // The chips start with no providers; `refreshLines` fills them only when the row is shown.
    m_usageChips = new UsageChips({}, m_usageRow);
    usageLayout->addWidget(m_usageChips);
    usageLayout->addStretch(1);
    m_column->addWidget(m_usageRow);

    m_column->addSpacing(0);
    // These three rows start as empty holders. `refreshLines` gives each a new layout and new
    // children on every refresh.
    m_digestRow = new QWidget(this);
    m_column->addWidget(m_digestRow);
    m_privacyRow = new QWidget(this);
    m_column->addWidget(m_privacyRow);
    m_saveRow = new QWidget(this);
    m_column->addWidget(m_saveRow);

    auto* host = new QWidget(this);
    // The content host has stretch 1, so the shown card or page gets whatever height the other
    // rows leave.
    m_contentLayout = new CentringColumn(host);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_column->addWidget(host, 1);
    // Under the card, beside the decisions it explains: while the policies cannot be used every
    // request waits for the user, whatever bypass is set.
    m_rulesRow = new QWidget(this);
    m_column->addWidget(m_rulesRow);

    // The palette's key: a hidden control of the header, as the panel window has the keyboard.
    auto* paletteKey = new QShortcut(QKeySequence(*KeyEventAdapter::toQt(CVShortcut::palette())), this);
    // With a window-wide context, the shortcut fires whenever the panel window has focus, not only
    // when this widget does.
    paletteKey->setContext(Qt::WindowShortcut);
    connect(paletteKey, &QShortcut::activated, this, &ExpandedContent::togglePalette);

    // A burst of changes is one refresh in the next frame; while the panel is collapsed the view
    // is kept hidden and catches up when it is shown again.
    m_frame = new QTimer(this);
    // The timer is single-shot with a frame-long interval. `later` restarts it with shorter delays
    // where a change should not wait.
    m_frame->setSingleShot(true);
    m_frame->setInterval(kFrameMs);
    auto refreshOrWait = [this] {
        // Only a view put away on purpose waits; one never shown yet (tests, previews) follows.
        if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            // Recording the hover state here stops `later` from seeing a hover change on every
            // signal and restarting the timer while the view stays hidden.
            m_stale = true;
            m_refreshedHovering = m_panel.hovering();
        } else {
            refresh();
        }
    };
    connect(m_frame, &QTimer::timeout, this, refreshOrWait);
    auto later = [this] {
        // The pointer entering or leaving the panel is the user's own move, one at a time, not a
        // burst: it is drawn in the next turn of the event loop even right after a refresh, so a
        // hover shows its list at once.
        if (m_panel.hovering() != m_refreshedHovering) {
            m_frame->start(0);
            return;
        }
        // The first change after a quiet spell is drawn in the next turn of the event loop too;
        // changes right after a refresh wait for the next frame.
        if (m_frame->isActive())
            return;
        // The delay is a frame less the time since the last refresh, clamped to the range from
        // zero to one frame. A refresh 5 ms ago makes the next one wait a frame less 5 ms. A
        // refresh a frame or more ago, or no refresh yet, fires on the next turn of the event
        // loop.
        const qint64 since = m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : kFrameMs;
        m_frame->start(static_cast<int>(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
    };
    // Only collects the session ids for the next refresh, where `updateCard` uses them to copy
    // just those sessions. This signal schedules no refresh by itself.
    connect(&store, &EventStore::sessionChanged, this, [this](const std::string& id) { m_changedSessions.insert(id); });
    connect(&store, &EventStore::changed, this, later);
    connect(&store, &EventStore::saveProblemChanged, this, later);
    connect(&store.folderPolicies(), &CurrentPolicies::changed, this, later);
    // Sources that are optional are connected only when they were provided.
    if (m_options.codexQuestions)
        connect(m_options.codexQuestions, &CodexQuestions::changed, this, later);
    connect(&panel, &PanelState::changed, this, later);
    if (usage)
        connect(usage, &UsageModel::providersChanged, this, later);
    if (decisions)
        connect(decisions, &DecisionGate::changed, this, later);
    // Settings keys outside the two lists are ignored here.
    CVSettings::followAll(this, [this, later, refreshOrWait](const QString& key) {
        // The panel's width and the look of what it shows follow at once: this view's wanted size
        // reads them live, so waiting for the next frame would let the panel take the new width
        // around a header and a card still laid out for the old one.
        static const QStringList look{
            CVSettings::interfaceStyle.key, CVSettings::contentScale.key, CVSettings::panelWidth.key};
        static const QStringList watched{CVSettings::soundEnabled.key, CVSettings::showUsageLimits.key};
        if (look.contains(key)) {
            // The pending frame is stopped so the same change is not drawn a second time one frame
            // later.
            m_frame->stop();
            refreshOrWait();
        } else if (watched.contains(key)) {
            later();
        }
    });
    // The first build, so the view already has its header and content when its size is first asked
    // for.
    refresh();
}

ExpandedContent::~ExpandedContent() = default;

ExpandedLayout::Notch ExpandedContent::notch() const
{
    // `Options::screen`, when set, chooses the screen in place of the one from settings.
    return Notch::of(m_options.screen ? m_options.screen() : CVSettings::notchScreen());
}

int ExpandedContent::contentWidth() const
{
    // `ExpandedLayout::contentWidth` gets the effective panel width, the notch, and whether
    // anything is shown: an active session, a request, a Codex question, an open page or a
    // timeline.
    const bool showsSomething = m_store.sessionCounts().anyActive || !m_store.pending().empty() || codexQuestion()
                                || m_panel.showWidgets() || m_panel.showTray() || m_showHistory || m_showPalette
                                || m_panel.timelineSessionID();
    const auto screen = m_options.screen ? m_options.screen() : CVSettings::notchScreen();
    return ExpandedLayout::contentWidth(showsSomething, CVSettings::effectivePanelWidth(screen), Notch::of(screen));
}

int ExpandedContent::wingWidth() const
{
    // The same width is used for both wings.
    return ExpandedLayout::wingWidth(contentWidth(), notch());
}

QSize ExpandedContent::sizeHint() const
{
    const Notch here = notch();
    // When the screen reports no top inset, the presenter's bar height is used instead.
    const int bar = here.topInset > 0 ? here.topInset : NotchWindowPresenter::kBarHeight;
    const int width = contentWidth();
    // Rows with wrapping text are taller at the panel's width than at their own preferred width:
    // the height is the one the column needs at the width the panel will have.
    const int height = std::max(m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width)
                                                              : m_column->totalSizeHint().height(),
                                m_column->totalMinimumSize().height());
    // The bar's height is left out of the wanted height, and the result is never below 1. For
    // example, a 300 px column under a 32 px inset gives 268.
    return QSize(width, std::max(height - bar, 1));
}

ExpandedLayout::PageFlags ExpandedContent::pageFlags() const
{
    // Merges this view's own flags with those held by the panel state.
    PageFlags flags;
    flags.palette = m_showPalette;
    flags.history = m_showHistory;
    flags.widgets = m_panel.showWidgets();
    flags.tray = m_panel.showTray();
    flags.timeline = m_panel.timelineSessionID().has_value();
    return flags;
}

void ExpandedContent::writePageFlags(const ExpandedLayout::PageFlags& flags)
{
    m_showPalette = flags.palette;
    m_showHistory = flags.history;
    // Remembered first, so the panel state's announcements below see this view's own change.
    if (!flags.timeline)
        m_lastTimeline.reset();
    // Each panel-state setter is called only on a real difference, so the panel state does not
    // announce values that did not change.
    if (m_panel.showWidgets() != flags.widgets)
        m_panel.setShowWidgets(flags.widgets);
    if (m_panel.showTray() != flags.tray)
        m_panel.setShowTray(flags.tray);
    // Here the timeline can only be closed, never opened. Opening one goes through
    // `setTimelineSessionID` elsewhere.
    if (!flags.timeline && m_panel.timelineSessionID())
        m_panel.setTimelineSessionID(std::nullopt);
    // Refreshes at once instead of waiting a frame, so a click shows its page immediately.
    refresh();
}

void ExpandedContent::togglePalette()
{
    // Each toggle is a read, change and write of the whole `PageFlags`, so whatever a toggle does
    // to the other pages is decided in `PageFlags`.
    PageFlags flags = pageFlags();
    flags.togglePalette();
    writePageFlags(flags);
}

void ExpandedContent::toggleWidgets()
{
    PageFlags flags = pageFlags();
    flags.toggleWidgets();
    writePageFlags(flags);
}

void ExpandedContent::toggleTray()
{
    PageFlags flags = pageFlags();
    flags.toggleTray();
    writePageFlags(flags);
}

void ExpandedContent::toggleHistory()
{
    PageFlags flags = pageFlags();
    // The load starts before the flags are written, so the history page is built already showing
    // its loading state.
    if (flags.toggleHistory())
        startHistoryLoad();
    writePageFlags(flags);
}

void ExpandedContent::toggleSound()
{
    // The settings follower also schedules a frame for this key. The refresh here draws the new
    // speaker icon at once.
    CVSettings::soundEnabled.set(!CVSettings::soundEnabled());
    refresh();
}

void ExpandedContent::startHistoryLoad()
{
    // Every start takes a new generation number, and only the callback carrying the latest one is
    // applied.
    const std::uint64_t generation = ++m_historyGeneration;
    // Without a loader there is nothing to wait for: the page is empty.
    m_historyLoading = static_cast<bool>(m_options.loadHistory);
    if (!m_options.loadHistory)
        return;
    // The guard pointer lets a callback that arrives after this view is destroyed do nothing.
    QPointer<ExpandedContent> self(this);
    m_options.loadHistory([self, generation](std::vector<ResumeEntry> entries) {
        // Loads may overlap (the page opened, closed and opened again): an older answer arriving
        // late must not replace a newer one nor end the newer one's loading state.
        if (!self || generation != self->m_historyGeneration)
            return;
        self->m_history = std::move(entries);
        self->m_historyLoading = false;
        self->refresh();
    });
}

void ExpandedContent::refresh()
{
    // Timestamps this refresh for the throttling in `later`, and records the hover state it drew.
    m_sinceRefresh.start();
    m_refreshedHovering = m_panel.hovering();
    // Pages closed by something more urgent.
    const auto& timeline = m_panel.timelineSessionID();
    // A timeline counts as opened only when one is set and it differs from the last one seen. A
    // request counts as arrived only when the queue goes from empty to non-empty, so a queue going
    // from 2 to 1 closes nothing.
    const bool timelineOpened = timeline && timeline != m_lastTimeline;
    m_lastTimeline = timeline;
    const bool pending = !m_store.pending().empty();
    const bool requestArrived = pending && !m_hadPending;
    m_hadPending = pending;
    if (timelineOpened || requestArrived) {
        PageFlags flags = pageFlags();
        if (timelineOpened)
            flags.timelineOpened();
        if (requestArrived)
            flags.requestArrived();
        // The same write as `writePageFlags`, but with no timeline clearing and no nested refresh,
        // since this refresh goes on to draw the result.
        m_showPalette = flags.palette;
        m_showHistory = flags.history;
        if (m_panel.showTray() != flags.tray)
            m_panel.setShowTray(flags.tray);
        if (m_panel.showWidgets() != flags.widgets)
            m_panel.setShowWidgets(flags.widgets);
    }

    const CVInterfaceStyle style = CVInterfaceStyle::current();
    // The style and text colours are set on this view, so the labels and cards built below take
    // them on.
    StyleScope::set(this, style);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, style.text());
    colours.setColor(QPalette::Text, style.text());
    setPalette(colours);

    // Cards and pages take the panel width, text scale and style when they are built: a change of
    // any of them builds the shown one again, so it never keeps the old width, fonts or colours.
    const QString look =
        QStringLiteral("%1|%2|%3")
            .arg(style.rawValue())
            .arg(CVFont::scaledSize(100))
            .arg(CVSettings::effectivePanelWidth(m_options.screen ? m_options.screen() : CVSettings::notchScreen()));
    if (look != m_look) {
        if (!m_look.isEmpty())
            m_shown.reset();
        m_look = look;
    }

    refreshHeader();
    refreshLines();
    refreshContent();
    // Cleared only after `refreshContent` has passed the changed sessions to the activity card.
    m_changedSessions.clear();
    updateGeometry();
    // The panel window follows this view's wanted size; a change of width alone (something
    // to show after idle) moves nothing inside, so it is announced here.
    const QSize hint = sizeHint();
    // A layout request is posted only when the hint really changed, not on every refresh.
    if (hint != m_announcedHint) {
        m_announcedHint = hint;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

void ExpandedContent::refreshHeader()
{
    const Notch here = notch();
    const int wing = wingWidth();
    // The header's geometry follows the notch on every refresh. The buttons are rebuilt only when
    // the state key below changes.
    m_header->setFixedHeight(here.headerHeight());
    m_gap->setFixedSize(here.gap(), 1);
    m_leftWing->setFixedWidth(wing);
    m_rightWing->setFixedWidth(wing);

    const CVInterfaceStyle style = CVInterfaceStyle::current();
    const bool soundOn = CVSettings::soundEnabled();
    // The key covers what the buttons show: style, widgets, tray, history and sound. The palette
    // is left out because no header button reflects it.
    const QString state = QStringLiteral("%1|%2|%3|%4|%5")
                              .arg(style.rawValue())
                              .arg(m_panel.showWidgets())
                              .arg(m_panel.showTray())
                              .arg(m_showHistory)
                              .arg(soundOn);
    if (state == m_headerState)
        return;
    m_headerState = state;
    clearLayout(m_leftWing->layout());
    clearLayout(m_rightWing->layout());

    // Left wing: widgets, then tray. Right wing: history, sound, settings. An active widgets or
    // tray button uses the accent colour, open history uses `CVColor::go`, and muted sound shows
    // an orange slashed speaker.
    auto add = [](QWidget* wing, QWidget* button) { wing->layout()->addWidget(button); };
    const bool widgets = m_panel.showWidgets();
    const bool tray = m_panel.showTray();
    add(m_leftWing,
        new HeaderIconButton(
            widgets ? QStringLiteral("music.note.house.fill") : QStringLiteral("music.note.house"),
            widgets ? style.accent() : inactiveTint(),
            QStringLiteral("Music and calendar"),
            [this] { toggleWidgets(); },
            m_leftWing));
    add(m_leftWing,
        new HeaderIconButton(
            tray ? QStringLiteral("tray.full") : QStringLiteral("tray"),
            tray ? style.accent() : inactiveTint(),
            QStringLiteral("File tray"),
            [this] { toggleTray(); },
            m_leftWing));

    add(m_rightWing,
        new HeaderIconButton(
            QStringLiteral("clock.arrow.circlepath"),
            m_showHistory ? CVColor::go() : inactiveTint(),
            QStringLiteral("Session history"),
            [this] { toggleHistory(); },
            m_rightWing));
    add(m_rightWing,
        new HeaderIconButton(
            soundOn ? QStringLiteral("speaker.wave.2.fill") : QStringLiteral("speaker.slash.fill"),
            soundOn ? inactiveTint() : CVColor::withAlpha(QColor(255, 149, 0), 0.92),
            soundOn ? QStringLiteral("Mute alerts") : QStringLiteral("Unmute alerts"),
            [this] { toggleSound(); },
            m_rightWing));
    // A left click opens the settings window through the option, or logs when it is absent. A
    // right click opens the style menu.
    auto* settings = new HeaderIconButton(
        QStringLiteral("gearshape.fill"),
        inactiveTint(),
        QStringLiteral("Settings"),
        [this] {
            if (m_options.openSettings)
                m_options.openSettings();
            else
                logLine("the settings window is not available");
        },
        m_rightWing);
    settings->setContextMenuPolicy(Qt::CustomContextMenu);
    // Menu positions arrive in button coordinates and are mapped to global ones, which
    // `QMenu::exec` expects.
    connect(settings, &QWidget::customContextMenuRequested, this, [this, settings](const QPoint& at) {
        showStyleMenu(settings->mapToGlobal(at));
    });
    add(m_rightWing, settings);
}

QStringList ExpandedContent::styleMenuTitles() const
{
    // The menu's entries as text, in the same order as `allCases`, with the current style marked
    // by a check.
    QStringList titles;
    const CVInterfaceStyle current = CVInterfaceStyle::current();
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases())
        titles << (style == current ? QStringLiteral("✓ ") : QString()) + style.displayName();
    return titles;
}

void ExpandedContent::showStyleMenu(const QPoint& position)
{
    // The menu lives on the stack and `exec` blocks until it closes. Choosing a style only writes
    // the setting; the settings follower then sees the style key and refreshes at once.
    QMenu menu(this);
    const CVInterfaceStyle current = CVInterfaceStyle::current();
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        QAction* action = menu.addAction(style.displayName());
        action->setCheckable(true);
        action->setChecked(style == current);
        connect(action, &QAction::triggered, this, [style] { CVSettings::interfaceStyle.set(style.rawValue()); });
    }
    menu.exec(position);
}

QList<QWidget*> ExpandedContent::headerButtons() const
{
    // Left wing's buttons first, then the right wing's, each in layout order.
    QList<QWidget*> buttons;
    for (QWidget* wing : {m_leftWing, m_rightWing})
        for (int i = 0; i < wing->layout()->count(); ++i)
            if (QWidget* widget = wing->layout()->itemAt(i)->widget())
                buttons << widget;
    return buttons;
}

void ExpandedContent::refreshLines()
{
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    // The usage row is shown only when there is a model, the setting is on, and at least one
    // provider exists. The chips are updated only in that case.
    const bool usageShown = m_usage && CVSettings::showUsageLimits() && !m_usage->providers().empty();
    if (usageShown)
        m_usageChips->setProviders(m_usage->providers());
    m_usageRow->setVisible(usageShown);

    // The digest and privacy lines are small; they are built afresh each time.
    delete m_digestRow->layout();
    qDeleteAll(m_digestRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_digestText = nullptr;
    if (const auto& digest = m_store.digest()) {
        auto* line = row(m_digestRow, 7, QMargins(20, 4, 20, 4));
        line->addWidget(
            new SymbolMark(QStringLiteral("moon.zzz.fill"), CVFont::scaledSize(10), style.accent(), m_digestRow),
            0,
            Qt::AlignTop);
        m_digestText = lineLabel(m_digestRow, CVFont::ui(10.5, QFont::Medium));
        setOutsideText(m_digestText, QString::fromStdString(*digest), TextFlow::prose);
        QPalette colours = m_digestText->palette();
        colours.setColor(QPalette::WindowText, CVColor::withAlpha(style.text(), 0.52));
        m_digestText->setPalette(colours);
        // The digest is capped at two lines plus 2 px, so a long digest never pushes the cards
        // down.
        m_digestText->setMaximumHeight(m_digestText->fontMetrics().lineSpacing() * 2 + 2);
        line->addWidget(m_digestText, 1);
    }
    m_digestRow->setVisible(m_digestText != nullptr);

    delete m_privacyRow->layout();
    qDeleteAll(m_privacyRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_privacyText = nullptr;
    const auto held = m_store.pending().size();
    // The privacy notice appears only while a hold is on and at least one request is waiting.
    if (m_store.privacyHold() && held > 0) {
        auto* line = row(m_privacyRow, 6, QMargins(20, 3, 20, 3));
        line->addWidget(
            new SymbolMark(QStringLiteral("lock.shield.fill"), CVFont::scaledSize(10), CVColor::amber(), m_privacyRow));
        m_privacyText = lineLabel(m_privacyRow, CVFont::ui(10.5, QFont::Medium));
        m_privacyText->setText(holdLine(held, m_store.privacyHoldForDoNotDisturb()));
        QPalette colours = m_privacyText->palette();
        colours.setColor(QPalette::WindowText, CVColor::amber());
        m_privacyText->setPalette(colours);
        line->addWidget(m_privacyText, 1);
    }
    m_privacyRow->setVisible(m_privacyText != nullptr);

    delete m_saveRow->layout();
    qDeleteAll(m_saveRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_saveText = nullptr;
    // Shown only while the store reports a save problem. `UnsavedRecords::line` turns that problem
    // into the notice's text.
    if (const auto problem = m_store.saveProblem()) {
        auto* line = row(m_saveRow, 6, QMargins(20, 3, 20, 3));
        line->addWidget(new SymbolMark(
            QStringLiteral("exclamationmark.triangle.fill"), CVFont::scaledSize(10), CVColor::amber(), m_saveRow));
        m_saveText = lineLabel(m_saveRow, CVFont::ui(10.5, QFont::Medium));
        m_saveText->setText(QString::fromStdString(UnsavedRecords::line(*problem)));
        QPalette colours = m_saveText->palette();
        colours.setColor(QPalette::WindowText, CVColor::amber());
        m_saveText->setPalette(colours);
        line->addWidget(m_saveText, 1);
    }
    m_saveRow->setVisible(m_saveText != nullptr);

    delete m_rulesRow->layout();
    qDeleteAll(m_rulesRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    m_rulesText = nullptr;
    // The footer's text comes from `rulesLine`, so it appears only while the folder policies
    // report a problem.
    if (const auto rules = rulesLine(m_store.folderPolicies().policiesProblem())) {
        auto* footer = row(m_rulesRow, 6, QMargins(20, 4, 20, 8));
        footer->addWidget(new SymbolMark(
            QStringLiteral("exclamationmark.triangle.fill"), CVFont::scaledSize(10), CVColor::amber(), m_rulesRow));
        m_rulesText = lineLabel(m_rulesRow, CVFont::ui(10.5, QFont::Medium));
        m_rulesText->setText(*rules);
        QPalette colours = m_rulesText->palette();
        colours.setColor(QPalette::WindowText, CVColor::amber());
        m_rulesText->setPalette(colours);
        footer->addWidget(m_rulesText, 1);
    }
    m_rulesRow->setVisible(m_rulesText != nullptr);
}

QString ExpandedContent::rulesText() const
{
    // Empty when no footer is shown.
    return m_rulesText ? m_rulesText->text() : QString();
}

std::optional<QString> ExpandedContent::rulesLine(const std::optional<std::string>& policiesProblem)
{
    // The reason itself is long (a path, a mode, a place in the JSON): Settings says it.
    if (!policiesProblem)
        return std::nullopt;
    return QStringLiteral("policies.json is not used: every folder is strict, no bypass (Settings says why)");
}

QString ExpandedContent::saveText() const
{
    return m_saveText ? m_saveText->text() : QString();
}

// For example, 1 held outside do not disturb gives "1 approval held while screen sharing"; 3 held
// under do not disturb gives "3 approvals held while do not disturb is on".
QString ExpandedContent::holdLine(std::size_t held, bool doNotDisturb)
{
    const QString why =
        doNotDisturb ? QStringLiteral("while do not disturb is on") : QStringLiteral("while screen sharing");
    return held == 1 ? QStringLiteral("1 approval held ") + why : QStringLiteral("%1 approvals held ").arg(held) + why;
}

bool ExpandedContent::showsUsageRow() const
{
    // `isVisibleTo(this)` answers from the row's own state, so the result holds even while this
    // view is hidden.
    return m_usageRow->isVisibleTo(this);
}

QString ExpandedContent::privacyText() const
{
    return m_privacyText ? m_privacyText->text() : QString();
}

void ExpandedContent::refreshContent()
{
    const bool pending = !m_store.pending().empty();
    // A page takes precedence over any card whenever `PageFlags::shown` returns one for the
    // current pending state.
    const Page page = pageFlags().shown(pending);
    if (page != Page::none) {
        m_shownPage = page;
        Shown shown;
        shown.page = page;
        // A page's key holds only the page, so the same page is not rebuilt. The history list
        // still gets the latest entries and loading state on every refresh.
        if (m_shown != shown)
            setContent(buildPage(page), shown, false);
        if (m_historyList)
            m_historyList->setEntries(m_history, m_historyLoading);
        return;
    }
    m_shownPage = Page::none;

    CardInputs inputs;
    inputs.pending = pending;
    inputs.codexQuestion = codexQuestion() != nullptr;
    inputs.timeline = m_panel.timelineSessionID().has_value();
    inputs.hovering = m_panel.hovering();
    const auto& finished = m_store.justFinished();
    // A just-finished session counts only while the store still holds it, because `updateCard`
    // looks it up directly.
    inputs.justFinishedKnown = finished && m_store.sessions().count(*finished) > 0;
    const Card card = chooseCard(inputs);
    m_shownCard = card;

    const Shown shown = shownFor(card);
    if (m_shown != shown)
        setContent(buildCard(card), shown, true);
    updateCard(card);
}

ExpandedContent::Shown ExpandedContent::shownFor(ExpandedLayout::Card card) const
{
    // The key decides when the card is rebuilt. An approval is keyed by the front request's id, so
    // a new front request rebuilds the card. A question is keyed by its id and step. A timeline is
    // keyed by its session. Just-finished and activity share one key, so moving between them keeps
    // the same activity card and only its data changes.
    Shown shown;
    switch (card) {
    case Card::approval:
        shown.card = Card::approval;
        shown.key = m_store.pending().front().id;
        break;
    case Card::codexQuestion:
        shown.card = Card::codexQuestion;
        shown.key = codexQuestion()->id;
        shown.step = m_options.codexQuestions->step();
        break;
    case Card::timeline:
        shown.card = Card::timeline;
        shown.key = *m_panel.timelineSessionID();
        break;
    case Card::justFinished:
    case Card::activity:
        shown.card = Card::activity;
        break;
    }
    return shown;
}

void ExpandedContent::updateCard(ExpandedLayout::Card card)
{
    // With no decision gate, decisions are allowed, and the approval card gets no lock.
    const bool allowed = !m_decisions || m_decisions->decisionsAllowed();
    if (m_approvalCard) {
        m_approvalCard->setLock(m_decisions ? ApprovalCardModel::lockFor(m_decisions->screenLocked(),
                                                                         m_store.privacyHold(),
                                                                         m_store.privacyHoldForDoNotDisturb())
                                            : ApprovalCardModel::Lock::none);
    } else if (m_codexCard) {
        m_codexCard->setDecisionsAllowed(allowed);
    } else if (m_activityCard) {
        m_activityCard->setStyle(CVInterfaceStyle::current());
        m_activityCard->setDecisionsAllowed(allowed);
        if (card == Card::justFinished) {
            // The just-finished view gets only that one session. Clearing the fed marker makes the
            // next activity update copy every session again.
            m_activityCard->setSessions({m_store.sessions().at(*m_store.justFinished())}, false);
            m_activityFed.clear();
        } else {
            // The card keeps its copies between frames: only the sessions changed since are
            // copied again, unless it is new or showed something else.
            const bool whole = m_activityFed != m_activityCard;
            // Under the away digest every session is listed, as the digest counts them all.
            m_activityCard->updateSessions(m_store.activeSessionRecords(),
                                           whole ? nullptr : &m_changedSessions,
                                           m_panel.hovering() || m_store.digest().has_value());
            m_activityFed = m_activityCard;
        }
    }
}

const CodexPendingQuestion* ExpandedContent::codexQuestion() const
{
    // The returned pointer points into the question held by `CodexQuestions`. It is read again on
    // each use and not kept across refreshes.
    if (!m_options.codexQuestions || !m_options.codexQuestions->question())
        return nullptr;
    return &*m_options.codexQuestions->question();
}

QWidget* ExpandedContent::buildCard(ExpandedLayout::Card card)
{
    // The typed pointers set here are what `updateCard` feeds and what `setContent` clears. The
    // timeline view keeps no such pointer.
    switch (card) {
    case Card::approval:
        // The card follows the queue behind it by itself.
        return m_approvalCard = new ApprovalCard(m_store.pending().front(), m_store, this);
    case Card::codexQuestion:
        return m_codexCard = new CodexQuestionCard(*m_options.codexQuestions, *codexQuestion(), this);
    case Card::timeline:
        return new SessionTimelineView(m_store, m_panel, *m_panel.timelineSessionID(), this);
    case Card::justFinished:
    case Card::activity: {
        EventStore* store = &m_store;
        auto* view = new ActivityCard(
            [store](const SessionActivity& session, double now) { return store->phase(session, now); }, this);
        view->setAnyConnected(anyConnected());
        if (m_options.launch)
            view->setLaunch(m_options.launch);
        connect(view, &ActivityCard::timelineRequested, this, [this](const QString& id) {
            m_panel.setTimelineSessionID(id.toStdString());
        });
        // An interrupt that reached the agent counts in the day's statistics.
        connect(view, &ActivityCard::interruptDelivered, this, [this] { m_store.countStatistic("interrupts"); });
        return m_activityCard = view;
    }
    }
    // Reached only for a card value that the switch does not list.
    return new EmptyPage(this);
}

QWidget* ExpandedContent::buildPage(ExpandedLayout::Page page)
{
    // The palette and the tray come from factories in the options. Each gets a close callback
    // guarded against this view's destruction. The palette's callback clears this view's flag and
    // refreshes. The tray's callback goes through the panel state.
    switch (page) {
    case Page::palette:
        if (m_options.pages.palette)
            return m_options.pages.palette(
                m_store,
                [self = QPointer<ExpandedContent>(this)] {
                    if (self) {
                        self->m_showPalette = false;
                        self->refresh();
                    }
                },
                this);
        break;
    case Page::tray:
        if (m_options.pages.tray)
            return m_options.pages.tray(
                m_store,
                [self = QPointer<ExpandedContent>(this)] {
                    if (self)
                        self->m_panel.setShowTray(false);
                },
                this);
        break;
    case Page::widgets:
        // The widgets page needs both the music and the calendar source; without either one it
        // falls back to an empty page.
        if (m_options.music && m_options.calendar) {
            auto* view = new WidgetsView(*m_options.music, *m_options.calendar, this);
            if (m_options.launchApp)
                view->setLaunchApp(m_options.launchApp);
            view->setFindPlayers(m_options.findPlayers);
            view->setOpenCalendarSettings([] { logLine("calendar access has no settings page on this system"); });
            return view;
        }
        break;
    case Page::history: {
        // Pointer kept, so `refreshContent` can pass it new entries without rebuilding the page.
        auto* view = new HistoryList(this);
        view->setClose([self = QPointer<ExpandedContent>(this)] {
            if (self) {
                self->m_showHistory = false;
                self->refresh();
            }
        });
        view->setEntries(m_history, m_historyLoading);
        return m_historyList = view;
    }
    case Page::none:
        break;
    }
    return new EmptyPage(this);
}

void ExpandedContent::setContent(QWidget* widget, Shown shown, bool animate)
{
    if (m_content) {
        // The old content leaves the layout and its typed pointers are cleared only when they
        // pointed at it. Deletion is deferred for the reason given below.
        m_contentLayout->removeWidget(m_content);
        // A card may be deciding this very change from inside one of its own handlers.
        m_content->hide();
        m_content->deleteLater();
        // Built just now, the new content's pointer is set already; the old one's goes.
        if (m_approvalCard == m_content)
            m_approvalCard = nullptr;
        if (m_codexCard == m_content)
            m_codexCard = nullptr;
        if (m_activityCard == m_content)
            m_activityCard = nullptr;
        if (m_historyList == m_content)
            m_historyList = nullptr;
    }
    m_content = widget;
    m_shown = std::move(shown);
    m_contentLayout->addWidget(widget);
    widget->show();
    // Only cards fade in, and only while the view is on screen. The animation is parented to the
    // widget, so it dies with it. Once the fade ends, the opacity effect is removed so the card
    // paints without it.
    if (animate && isVisible()) {
        const AnimationSpec spec = contentAnimation(CVInterfaceStyle::current(), ReduceMotion::enabled());
        auto* effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(0);
        widget->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", widget);
        spec.applyTo(*fade);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool ExpandedContent::event(QEvent* event)
{
    // Sent as the panel shows this view again, before its size is asked.
    if (event->type() == QEvent::ShowToParent) {
        // In this order: the `shown` hook runs, the activity card learns the connection state,
        // then a stale view catches up with one refresh.
        if (m_options.shown)
            m_options.shown();
        followConnections();
        if (m_stale) {
            m_stale = false;
            refresh();
        }
    }
    // The palette closes with the panel: the next expansion shows the sessions, and the palette
    // opens empty when asked for again.
    if (event->type() == QEvent::HideToParent && m_showPalette) {
        // Closing the palette while hidden draws nothing, so the view is marked stale to rebuild
        // on its next show.
        m_showPalette = false;
        m_stale = true;
    }
    return QWidget::event(event);
}

void ExpandedContent::followConnections()
{
    // Only the activity card shows the connection state.
    if (m_activityCard)
        m_activityCard->setAnyConnected(anyConnected());
}

bool ExpandedContent::anyConnected() const
{
    // With no callback in the options, the view counts as connected.
    return !m_options.anyConnected || m_options.anyConnected();
}

std::optional<std::string> ExpandedContent::frontRequestID() const
{
    // No id while a page covers the approval card, so keys pressed then do not answer a request
    // the user cannot see.
    if (!m_approvalCard || m_shownPage != Page::none)
        return std::nullopt;
    return m_approvalCard->approvalId();
}

bool ExpandedContent::takeDecision(CVDecision decision)
{
    // Returns false when no approval card is shown or a page covers it; otherwise it returns the
    // card's own answer.
    if (!m_approvalCard || m_shownPage != Page::none)
        return false;
    return m_approvalCard->takeShortcut(decision);
}

} // namespace corvelle
