#include "app/shell/WelcomeView.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/Contrast.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/SymbolIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcut.h"
#include "app/prefs/CVShortcuts.h"
#include "app/services/FileThreads.h"
#include "app/settings/GrantControl.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "platform/AccessibilityTrust.h"
#include "platform/AppLayout.h"
#include "platform/GuiThread.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvelle
{

namespace
{

constexpr int kMargin = 22;
constexpr int kSectionSpacing = 20;
const QColor kBackground = QColor::fromRgbF(0.05f, 0.05f, 0.06f);

// The guide's texts wrap to its width.
QLabel* textLabel(const QString& text, const FontSpec& font, const QColor& colour, QWidget* parent)
{
    return PaneControls::label(text, font, colour, true, parent);
}

QString prominentStyle()
{
    const QColor accent = CVInterfaceStyle::current().accent();
    // White on a dark accent, dark on a light one (focus's pale blue-grey): the title must read.
    return QStringLiteral(
               "QPushButton { background: %1; color: %3; border: none; border-radius: 6px;"
               " padding: 5px 14px; font-weight: 600; }"
               "QPushButton:pressed { background: %2; }"
               "QPushButton:disabled { background: rgba(255, 255, 255, 26); color: rgba(255, 255, 255, 110); }")
        .arg(accent.name(), accent.darker(125).name(), textOn(accent).name());
}

QPushButton* prominentButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setFont(FontSpec{CVFont::scaledSize(13), QFont::DemiBold, FontDesign::standard}.toQFont());
    button->setStyleSheet(prominentStyle());
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The mascot, still: the guide is read, not watched.
class GhostMark final : public QWidget
{
public:
    explicit GhostMark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(m_ghost.size().toSize());
        setAccessibleName(QString());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        m_ghost.paint(painter, QPointF(0, 0), 0, true);
    }

private:
    PixelGhost m_ghost{PixelGhost::Mood::working, 4, false};
};

class Footer final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // An opaque bar below the scrolling cards, with a hairline on top.
        painter.fillRect(rect(), QColor(28, 28, 32));
        painter.fillRect(QRect(0, 0, width(), 1), QColor(255, 255, 255, 20));
    }
};

// Lays out `widget` and what it holds now, innermost first, so that each level measures what it
// holds as it is now rather than in a later turn of the event loop.
void layOutNow(QWidget* widget)
{
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            layOutNow(child);
    if (QLayout* layout = widget->layout())
        layout->activate();
}

} // namespace

WelcomeView::WelcomeView(Source source, std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , m_source(std::move(source))
    , m_close(std::move(close))
{
    if (!m_source.detected)
        m_source.detected = [] { return Agents::detected(); };
    if (!m_source.health)
        m_source.health = [](const AgentSpec& agent) { return AgentHookInstaller(agent).health().state; };
    if (!m_source.connectAll) {
        m_source.connectAll = [](const std::vector<AgentSpec>& agents) {
            return WelcomeModel::connectAll(agents, AppLayout::hookProgram());
        };
    }
    m_axGranted = trust().isTrusted();

    resize(scaledSize());
    setAutoFillBackground(false);

    build();

    // The agents show as being checked until the first read comes back from the worker.
    rebuildAgents();
    updatePermissions();
    readAgents();

    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMilliseconds);
    connect(m_poll, &QTimer::timeout, this, [this] { refresh(); });
    // Started when shown: a closed guide reads nothing for the rest of the run.

    // A new text size reaches the guide at once, open or closed: kept as built, its labels stayed
    // at the old size while what is drawn at paint time took the new one ("Granted" cut short).
    CVSettings::contentScale.follow(this, [this] { rebuild(); });
}

void WelcomeView::build()
{
    buildScrollArea();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(kSectionSpacing);
    column->addLayout(headerLine(content));
    column->addWidget(whereSection(content));
    addAgentsSection(column, content);
    column->addWidget(permissionsSection(content));
    column->addWidget(hintsSection(content));
    column->addStretch(1);
    m_scroll->setWidget(content);
    buildFooter(column);
}

void WelcomeView::rebuild()
{
    // The page and the footer are built again at the new size; what the guide knows (the agents
    // read, what it connected, the trust) stays and is shown in them.
    for (QWidget* old : {static_cast<QWidget*>(m_scroll), m_footer}) {
        old->hide();
        old->deleteLater();
    }
    m_column = nullptr;
    build();
    placeParts();
    m_scroll->show();
    m_footer->show();
    rebuildAgents();
    updatePermissions();
}

// The page scrolls above the footer; its scroller is dark and thin, and where the page goes on
// past the footer's edge (or, scrolled, above the window's top) it fades into the window, so a
// line cut there never passes for the page's end.
void WelcomeView::buildScrollArea()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // A thin dark scroller: the platform's light one would glare on the dark page.
    m_scroll->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 2px;"
                       " min-height: 30px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    ScrollCue::attach(m_scroll, kBackground);
}

// The ghost with the application's name and what it is for.
QHBoxLayout* WelcomeView::headerLine(QWidget* content)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new GhostMark(content), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(textLabel(QStringLiteral("Corvelle"),
                                FontSpec{CVFont::scaledSize(20), QFont::DemiBold, FontDesign::standard},
                                SettingsLook::primaryText(),
                                content));
    titles->addWidget(
        textLabel(QStringLiteral("Approve, steer, and watch your coding agents from the top of the screen."),
                  SettingsLook::callout(),
                  SettingsLook::secondaryText(),
                  content));
    header->addLayout(titles, 1);
    return header;
}

// Where the application shows itself: the panel and the tray.
SectionCard* WelcomeView::whereSection(QWidget* content)
{
    auto* where = new SectionCard(QStringLiteral("Where to find it"), std::nullopt, content);
    where->addRow(
        new SettingRow(QStringLiteral("The panel at the top of the screen is the window"),
                       QStringLiteral("There's no taskbar entry. The panel hangs from the top center of the screen, "
                                      "below the desktop's own bars: move the pointer over it and it opens."),
                       true));
    where->addRow(new SettingRow(QStringLiteral("The ghost in the system tray"),
                                 QStringLiteral("Quick actions, Settings, and the count of agents waiting on you."),
                                 false));
    return where;
}

// Your agents, the row that connects them all, and the line for its error.
void WelcomeView::addAgentsSection(QVBoxLayout* column, QWidget* content)
{
    m_agents = new SectionCard(QStringLiteral("Your agents"), std::nullopt, content);
    m_agents->setObjectName(QStringLiteral("agentsCard"));
    column->addWidget(m_agents);
    m_connectRow = new QWidget(content);
    auto* connectLine = new QHBoxLayout(m_connectRow);
    connectLine->setContentsMargins(0, 0, 0, 0);
    connectLine->setSpacing(10);
    m_connect = prominentButton(QString(), m_connectRow);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    connect(m_connect, &QPushButton::clicked, this, [this] { connectAll(); });
    connectLine->addWidget(m_connect, 0, Qt::AlignVCenter);
    connectLine->addWidget(textLabel(QStringLiteral("Adds a hook that tells Corvelle when an agent needs you."),
                                     SettingsLook::caption(),
                                     SettingsLook::secondaryText(),
                                     m_connectRow),
                           1,
                           Qt::AlignVCenter);
    column->addWidget(m_connectRow);
    m_error = textLabel(QString(), SettingsLook::caption(), CVColor::stop(), content);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    column->addWidget(m_error);
}

// What the desktop allows: keyboard shortcuts (a live row) and terminal control.
SectionCard* WelcomeView::permissionsSection(QWidget* content)
{
    auto* permissions = new SectionCard(
        QStringLiteral("What this desktop allows"),
        QStringLiteral("What the desktop itself offers: nothing to set up by hand. Corvelle sends nothing off this "
                       "computer."),
        content);
    m_shortcutsAccess = new GrantControl;
    m_shortcutsRow = new SettingRow(QStringLiteral("Keyboard shortcuts"), QString(), true, m_shortcutsAccess);
    m_shortcutsRow->setObjectName(QStringLiteral("shortcutsRow"));
    permissions->addRow(m_shortcutsRow);
    permissions->addRow(new SettingRow(QStringLiteral("Terminal control"),
                                       QStringLiteral("Jumps and replies reach tmux, kitty and WezTerm through their "
                                                      "own control channels, and other X11 terminals with xdotool."),
                                       false));
    return permissions;
}

// The keys and a way to try the panel without an agent.
SectionCard* WelcomeView::hintsSection(QWidget* content)
{
    auto* hints = new SectionCard(QStringLiteral("Worth knowing"), std::nullopt, content);
    // The keys as bound now: the user may have changed them before opening the guide again.
    const auto keyOf = [](CVAction action) {
        const std::optional<CVShortcut> binding = CVShortcuts::get(action);
        return QString::fromStdString(binding ? binding->display() : std::string("(none)"));
    };
    hints->addRow(new SettingRow(keyOf(CVAction::approve) + QStringLiteral(" approve \u00B7 ") + keyOf(CVAction::jump)
                                     + QStringLiteral(" jump to the terminal \u00B7 ")
                                     + QString::fromStdString(CVShortcut::palette().display())
                                     + QStringLiteral(" palette"),
                                 QStringLiteral("Click the panel, then Ctrl+K for the palette. Approve and jump are "
                                                "rebindable in Settings \u203A Shortcuts."),
                                 true));
    hints->addRow(
        new SettingRow(QStringLiteral("Try it without an agent"),
                       QStringLiteral("From Corvelle's source folder, ./scripts/simulate.sh bash raises a real "
                                      "approval card."),
                       false));
    return hints;
}

void WelcomeView::buildFooter(QVBoxLayout* column)
{
    // The footer sits below the scroll area: nothing of the page lies hidden under it.
    m_footer = new Footer(this);
    auto* footerLine = new QHBoxLayout(m_footer);
    footerLine->setContentsMargins(kMargin, 14, kMargin, 14);
    footerLine->addStretch(1);
    auto* start = prominentButton(QStringLiteral("Start using Corvelle"), m_footer);
    start->setDefault(true);
    start->setAutoDefault(true);
    connect(start, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    footerLine->addWidget(start);
    m_column = column;
    fitColumn();
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { fitColumn(); });
}

void WelcomeView::fitColumn()
{
    if (!m_column || !m_footer)
        return;
    // The scroller takes its width from the page's right side: while it shows, the column's right
    // margin gives that width back, so the cards keep the same margin on both sides.
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int right = bar->maximum() > 0 ? std::max(0, kMargin - bar->sizeHint().width()) : kMargin;
    const QMargins wanted(kMargin, kMargin, right, kMargin);
    if (m_column->contentsMargins() != wanted)
        m_column->setContentsMargins(wanted);
    // The scroll area sizes the page by its unwrapped size hint; its wrapped captions need more
    // at the page's real width, and without it the last cards lay out past the page's end,
    // under the footer and out of the scroll's reach.
    if (QWidget* page = m_scroll->widget()) {
        const int width = m_scroll->viewport()->width();
        const int needed = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width)
                                                         : m_column->totalMinimumSize().height();
        if (page->minimumHeight() != needed)
            page->setMinimumHeight(needed);
    }
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Styles are applied by now: the footer has its final height (measured before the button
    // took its style, it was short, and the page reached under it).
    placeParts();
    if (!m_poll->isActive()) {
        // What changed while it was closed shows at once.
        refresh();
        m_poll->start();
    }
}

void WelcomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_poll->stop();
}

// A read under way holds only copies of the source's functions and a guard: its result is dropped
// when it comes back to a guide that is gone, so nothing here waits for it.
WelcomeView::~WelcomeView() = default;

AccessibilityTrust& WelcomeView::trust() const
{
    return m_source.trust ? *m_source.trust : AccessibilityTrust::shared();
}

HookConnectionHealth::State WelcomeView::healthOf(const AgentSpec& agent) const
{
    // Every detected agent's health comes with it from the same read.
    if (const auto read = m_health.find(agent.id); read != m_health.end())
        return read->second;
    return HookConnectionHealth::State::notConnected;
}

bool WelcomeView::allConnected() const
{
    std::vector<HookConnectionHealth::State> states;
    // An agent the last connect wrote counts as connected, as its row says, before the disk is read
    // again.
    for (const AgentSpec& agent : m_detected)
        states.push_back(m_connected.contains(agent.id) ? HookConnectionHealth::State::configured : healthOf(agent));
    return WelcomeModel::allConnected(states);
}

void WelcomeView::refresh()
{
    m_axGranted = trust().isTrusted();
    updatePermissions();
    readAgents();
}

void WelcomeView::readAgents()
{
    if (m_reading)
        return;
    m_reading = true;
    // Every agent's configuration file is read: on a worker, never on the GUI thread.
    const bool queued = FileThreads::shared().run(
        [detect = m_source.detected, health = m_source.health, guard = QPointer<WelcomeView>(this)] {
            auto detected = std::make_shared<std::vector<AgentSpec>>(detect());
            auto states = std::make_shared<std::map<std::string, HookConnectionHealth::State>>();
            for (const AgentSpec& agent : *detected)
                (*states)[agent.id] = health(agent);
            GuiThread::post([guard, detected, states] {
                if (!guard)
                    return;
                guard->m_reading = false;
                guard->m_checked = true;
                guard->m_detected = std::move(*detected);
                guard->m_health = std::move(*states);
                guard->rebuildAgents();
            });
        });
    if (!queued)
        m_reading = false;
}

void WelcomeView::connectAll()
{
    const auto outcome = m_source.connectAll(m_detected);
    switch (outcome.kind) {
    case WelcomeModel::ConnectOutcome::Kind::written:
        m_connected = outcome.connected;
        m_connectError.reset();
        break;
    case WelcomeModel::ConnectOutcome::Kind::failed:
        m_connectError = outcome.error;
        break;
    case WelcomeModel::ConnectOutcome::Kind::cancelled:
        break;
    }
    rebuildAgents();
}

void WelcomeView::rebuildAgents()
{
    m_agents->clearRows();
    if (!m_checked) {
        m_agents->addRow(new SettingRow(QStringLiteral("Looking for agent CLIs\u2026"),
                                        QStringLiteral("Reading each agent's configuration."),
                                        false));
        m_agents->setFootnote(std::nullopt);
    } else if (m_detected.empty()) {
        m_agents->addRow(new SettingRow(QStringLiteral("No agent CLIs found yet"),
                                        QStringLiteral("Nothing has been changed on this computer."),
                                        false));
        m_agents->setFootnote(QStringLiteral(
            "Install Claude Code, Codex, or another supported CLI and reopen this window from the ghost's menu in the "
            "system tray."));
    } else {
        for (std::size_t i = 0; i < m_detected.size(); ++i) {
            const AgentSpec& agent = m_detected[i];
            const QString id = QString::fromStdString(agent.id);
            m_agents->addRow(new SettingRow(QString::fromStdString(agent.name),
                                            WelcomeModel::rowState(healthOf(agent), m_connected.contains(agent.id)),
                                            i + 1 < m_detected.size(),
                                            new AgentIcon(id, CVFont::scaledSize(20))));
        }
    }

    const bool all = allConnected();
    if (m_checked && !m_detected.empty())
        m_agents->setFootnote(WelcomeModel::agentsFootnote(all));
    // Nothing to connect is offered before the agents are known.
    m_connectRow->setVisible(m_checked && !m_detected.empty());
    m_connect->setText(WelcomeModel::connectTitle(m_detected.size(), all));
    m_connect->setEnabled(!all);
    m_error->setText(m_connectError.value_or(QString()));
    m_error->setVisible(m_checked && !m_detected.empty() && m_connectError.has_value());
    relayout();
}

void WelcomeView::relayout()
{
    // Before it is first shown, showing lays the page out.
    if (!isVisible())
        return;
    // The agents card's rows were made anew (an answer from the worker, a connect): the page takes
    // their height now, so the card is never drawn or measured at the height of the rows it had.
    // A row added to a shown card shows only in a later turn of the event loop, and a hidden row
    // counts for nothing: measured before then, the page shrank under a reader at its end at every
    // poll (the last hint slid under the footer) and grew back a moment later.
    for (QWidget* row : m_agents->card()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide))
            row->show();
    layOutNow(m_agents);
    fitColumn();
    QWidget* page = m_scroll->widget();
    QLayout* column = page->layout();
    const int width = m_scroll->viewport()->width();
    const int needed =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalMinimumSize().height();
    page->resize(width, std::max(m_scroll->viewport()->height(), needed));
    column->activate();
}

void WelcomeView::updatePermissions()
{
    m_shortcutsRow->setCaption(GrantControl::caption(m_axGranted));
    m_shortcutsAccess->showGranted(m_axGranted);
}

void WelcomeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
}

void WelcomeView::resizeEvent(QResizeEvent*)
{
    placeParts();
}

void WelcomeView::placeParts()
{
    const int footerHeight = std::min(m_footer->sizeHint().height(), height());
    m_scroll->setGeometry(0, 0, width(), height() - footerHeight);
    m_footer->setGeometry(0, height() - footerHeight, width(), footerHeight);
    fitColumn();
}

QSize WelcomeView::scaledSize()
{
    const auto scaled = [](int size) { return static_cast<int>(std::lround(CVFont::scaledSize(size))); };
    return {scaled(kWidth), scaled(kHeight)};
}

} // namespace corvelle
