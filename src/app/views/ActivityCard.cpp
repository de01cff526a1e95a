#include "app/views/ActivityCard.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/PillCluster.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/PlainText.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/SessionTimelineButton.h"
#include "app/kit/SpriteClock.h"
#include "app/kit/StyleScope.h"
#include "app/kit/TextLines.h"
#include "app/kit/TitleChipsLine.h"
#include "app/prefs/CVSettings.h"
#include "app/views/ContextChip.h"
#include "app/views/GitChip.h"
#include "app/views/SessionRowPool.h"
#include "app/views/SessionStatusLine.h"
#include "app/views/StyledSessionBoard.h"
#include "core/base/Dates.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// The idle pill's mascot.
class GhostView final : public QWidget
{
public:
    explicit GhostView(QWidget* parent)
        : QWidget(parent)
    {
        const QSizeF size = ghost().size();
        setFixedSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ghost().paint(painter, QPointF(0, 0), SpriteClock::now(), ReduceMotion::enabled());
    }

private:
    static PixelGhost ghost()
    {
        PixelGhost ghost;
        ghost.mood = PixelGhost::Mood::idle;
        // Grows with the text beside it.
        ghost.px = 2 * CVFont::contentScaleFactor();
        return ghost;
    }
};

// A hairline between the rows of the classic list.
class RowLine final : public QWidget
{
public:
    explicit RowLine(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        // Rows are divided across the panel's whole width.
        LayoutIntent::mark(this, LayoutIntent::kFullWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QColor(255, 255, 255, 14));
    }
};

// A card of a fixed width, as tall as its rows need at that width: a title that wraps beside its
// chips is taller there than at its own preferred width, which the plain hint would measure.
class FixedWidthCard final : public QWidget
{
public:
    using QWidget::QWidget;

    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        if (layout() && layout()->hasHeightForWidth() && minimumWidth() == maximumWidth())
            hint.setHeight(std::max(hint.height(), layout()->totalHeightForWidth(maximumWidth())));
        return hint;
    }
};

std::optional<QString> qtext(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

} // namespace

ActivityCard::ActivityCard(PhaseFor phaseFor, QWidget* parent)
    : QWidget(parent)
    , m_phaseFor(std::move(phaseFor))
    , m_clock(nowUnix)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("redrawTimer"));
    m_timer->setInterval(kRedrawMs);
    connect(m_timer, &QTimer::timeout, this, &ActivityCard::refresh);
    m_timer->start();
    refresh();
}

void ActivityCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_timer->isActive()) {
        m_timer->start();
        refresh();
    }
}

void ActivityCard::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Nothing to keep current while the panel is collapsed.
    m_timer->stop();
}

void ActivityCard::setSessions(std::vector<SessionActivity> sessions, bool full)
{
    m_copies.clear();
    m_sessions.clear();
    m_sessions.reserve(sessions.size());
    for (SessionActivity& session : sessions) {
        const std::string id = session.sessionId;
        // A repeated id keeps its first place, as a map of copies can hold it once.
        const auto [it, added] = m_copies.try_emplace(id, Copy{std::move(session), m_generation});
        if (added)
            m_sessions.push_back(&it->second.session);
    }
    m_full = full;
    refresh();
}

void ActivityCard::updateSessions(const std::vector<const SessionActivity*>& order,
                                  const std::set<std::string>* changed,
                                  bool full)
{
    if (!changed)
        m_copies.clear();
    const std::uint64_t generation = ++m_generation;
    m_sessions.clear();
    m_sessions.reserve(order.size());
    for (const SessionActivity* record : order) {
        auto it = m_copies.find(record->sessionId);
        if (it == m_copies.end())
            it = m_copies.try_emplace(record->sessionId, Copy{*record, generation}).first;
        else if (it->second.seen == generation)
            continue;
        else if (changed->count(record->sessionId))
            it->second.session = *record;
        it->second.seen = generation;
        m_sessions.push_back(&it->second.session);
    }
    // Sessions no longer in the list (gone, or quiet for too long) are dropped.
    if (m_copies.size() != m_sessions.size()) {
        for (auto it = m_copies.begin(); it != m_copies.end();)
            it = it->second.seen == generation ? std::next(it) : m_copies.erase(it);
    }
    m_full = full;
    refresh();
}

void ActivityCard::setStyle(CVInterfaceStyle style)
{
    if (style == m_style && StyleScope::of(this) == style)
        return;
    m_style = style;
    StyleScope::set(this, style);
    m_singleSession.reset();
    refresh();
}

void ActivityCard::setAnyConnected(bool connected)
{
    if (connected == m_anyConnected)
        return;
    m_anyConnected = connected;
    if (m_layout == Layout::idle)
        replaceContent(buildIdle(), Layout::idle);
}

void ActivityCard::setDecisionsAllowed(bool allowed)
{
    m_decisionsAllowed = allowed;
    if (m_listPool)
        m_listPool->setDecisionsAllowed(allowed);
    if (StyledSessionBoard* shown = board())
        shown->setDecisionsAllowed(allowed);
}

void ActivityCard::setLaunch(LaunchInTerminal launch)
{
    m_launch = std::move(launch);
    if (m_listPool)
        m_listPool->setLaunch(m_launch);
    if (StyledSessionBoard* shown = board())
        shown->setLaunch(m_launch);
}

void ActivityCard::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(nowUnix);
    refresh();
}

StyledSessionBoard* ActivityCard::board() const
{
    return m_layout == Layout::board ? static_cast<StyledSessionBoard*>(m_content) : nullptr;
}

ActivityCard::Layout ActivityCard::chooseLayout(const CVInterfaceStyle& style, std::size_t sessions, bool full)
{
    if (style != CVInterfaceStyle::classic)
        return Layout::board;
    if (sessions == 0)
        return Layout::idle;
    if (sessions >= 2 && full)
        return Layout::list;
    return Layout::single;
}

QString ActivityCard::idleHint(bool anyConnected)
{
    return anyConnected ? QStringLiteral("Start a coding session to see it here.")
                        : QStringLiteral("Connect your agents in Settings \u2192 Integrations.");
}

std::vector<SessionEntry> ActivityCard::entries(double now, std::size_t limit) const
{
    std::vector<SessionEntry> result;
    result.reserve(std::min(m_sessions.size(), limit));
    for (const SessionActivity* session : m_sessions) {
        if (result.size() >= limit)
            break;
        result.push_back({*session, m_phaseFor ? m_phaseFor(*session, now) : SessionPhase::unknown});
    }
    return result;
}

void ActivityCard::refresh()
{
    const double now = m_clock();
    const Layout wanted = chooseLayout(m_style, m_sessions.size(), m_full);
    switch (wanted) {
    case Layout::board: {
        if (m_layout != Layout::board || !m_content) {
            auto* created = new StyledSessionBoard(m_style, this);
            created->setDecisionsAllowed(m_decisionsAllowed);
            created->setLaunch(m_launch);
            connect(created, &StyledSessionBoard::timelineRequested, this, &ActivityCard::timelineRequested);
            connect(created, &StyledSessionBoard::interruptDelivered, this, &ActivityCard::interruptDelivered);
            replaceContent(created, Layout::board);
        }
        StyledSessionBoard* shown = board();
        if (shown->style() != m_style)
            shown->setStyle(m_style);
        shown->setSessions(entries(now), m_full);
        break;
    }
    case Layout::idle:
        if (m_layout != Layout::idle || !m_content)
            replaceContent(buildIdle(), Layout::idle);
        break;
    case Layout::list:
        if (m_layout != Layout::list || !m_content) {
            if (m_listCard) {
                // The list kept from the last hover: its rows are brought up to date below.
                m_listLimit = kRowBatch;
                m_listScroll->verticalScrollBar()->setValue(0);
                replaceContent(m_listCard, Layout::list);
                m_listCard->show();
            } else {
                replaceContent(buildList(), Layout::list);
            }
        }
        updateList(entries(now, m_listLimit));
        break;
    case Layout::single: {
        const SessionEntry entry{*m_sessions.front(),
                                 m_phaseFor ? m_phaseFor(*m_sessions.front(), now) : SessionPhase::unknown};
        const bool same = m_layout == Layout::single && m_content && m_singleSession == entry.session
                          && m_singlePhase == entry.phase && m_singleFull == m_full;
        if (!same) {
            m_singleSession = entry.session;
            m_singlePhase = entry.phase;
            m_singleFull = m_full;
            replaceContent(buildSingle(entry), Layout::single);
        }
        break;
    }
    }
}

void ActivityCard::replaceContent(QWidget* content, Layout layout)
{
    if (m_content && m_content != content) {
        m_column->removeWidget(m_content);
        // The list is put away rather than deleted: the next hover shows it again without
        // making its rows anew.
        if (m_content == m_listCard)
            m_listCard->hide();
        else
            delete m_content;
    }
    if (layout != Layout::single)
        m_singleSession.reset();
    m_content = content;
    m_layout = layout;
    m_column->addWidget(content);
}

QWidget* ActivityCard::buildIdle()
{
    auto* pill = new QWidget(this);
    auto* line = new QHBoxLayout(pill);
    line->setContentsMargins(16, 4, 16, 10);
    line->setSpacing(12);
    line->addWidget(new GhostView(pill), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    texts->addWidget(
        plainLabel(QStringLiteral("Ready when you are"), CVFont::ui(13, QFont::DemiBold), style.text(), pill));
    QLabel* hint = plainLabel(
        idleHint(m_anyConnected), CVFont::ui(11, QFont::Normal), CVColor::scaledAlpha(style.text(), 0.52), pill);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    line->addLayout(texts, 1);
    line->addSpacing(12);
    // As wide as the panel allows: the idle panel is narrower than the panel width setting, so
    // the pill takes the width the panel gives it rather than fixing one of its own.
    pill->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return pill;
}

QWidget* ActivityCard::buildSingle(const SessionEntry& entry)
{
    const SessionActivity& s = entry.session;
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    auto* card = new FixedWidthCard(this);
    card->setFixedWidth(std::max(CVSettings::effectivePanelWidth() - 20, 0));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 2, 16, 8);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new AgentIcon(QString::fromStdString(s.source), 22, card), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new LinesLabel(card);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(CVFont::ui(12.5, QFont::DemiBold));
    title->setColor(style.text());
    // A title longer than the room the chips leave goes on to a second line rather than being
    // cut after its first words.
    title->setMaxLines(2);
    title->setText(SessionRowModel::titleOf(s));
    std::vector<QWidget*> chips{new GitChip(qtext(s.gitBranch), s.gitDirty, card)};
    if (s.contextTokens)
        chips.push_back(new ContextChip(*s.contextTokens, card));
    // The title gets its room first: the branch is cut and the chips left out before the title
    // is cut below its first words, at any text scale.
    auto* titleLine = new TitleChipsLine(title, std::move(chips), 6, card);
    titleLine->setObjectName(QStringLiteral("titleLine"));
    titleLine->setTitleFloor(static_cast<int>(std::ceil(CVFont::scaledSize(100))));
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(0);
    titleRow->addWidget(titleLine);
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    if (s.userMessage) {
        auto* you = new LinesLabel(card);
        you->setObjectName(QStringLiteral("userMessage"));
        you->setFont(CVFont::ui(10.5, QFont::Normal));
        you->setColor(CVColor::scaledAlpha(style.text(), 0.52));
        you->setMaxLines(m_full ? 3 : 1);
        you->setText(QStringLiteral("You: ") + QString::fromStdString(*s.userMessage));
        texts->addWidget(you);
    }
    // The title (with the message under it) is centred on the icon, chips and timeline button,
    // not pinned to the top of the header. Stretches above and below centre it: an aligned layout
    // is given the height of its one-line hint, which would cut a title on two lines.
    texts->insertStretch(0, 1);
    texts->addStretch(1);
    header->addLayout(texts, 1);
    header->addSpacing(8);
    JumpRequest request{s.terminal, s.tty, s.termMeta.value_or(std::map<std::string, std::string>{}), s.host};
    header->addWidget(
        new PillCluster(QString::fromStdString(s.source), request, s.terminal.has_value(), std::nullopt, card),
        0,
        Qt::AlignVCenter);
    const QString id = QString::fromStdString(s.sessionId);
    header->addWidget(new SessionTimelineButton([this, id] { emit timelineRequested(id); }, card), 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new SessionStatusLine(s, m_full, entry.phase, card));
    return card;
}

QWidget* ActivityCard::buildList()
{
    auto* card = new QWidget(this);
    m_listCard = card;
    card->setFixedWidth(CVSettings::effectivePanelWidth());
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 2, 0, 8);
    m_listScroll = listScrollArea(card, m_listLayout);
    m_listInner = m_listScroll->widget();
    // Sessions past the list's edge, made into rows yet or not, are named in words.
    m_listScroll->countItems(
        QStringLiteral("session"), QStringLiteral("sessions"), [this] { return static_cast<int>(m_sessions.size()); });
    column->addWidget(m_listScroll);
    m_listLimit = kRowBatch;
    QScrollBar* bar = m_listScroll->verticalScrollBar();
    const auto more = [this, bar] {
        // Near the end of the rows made so far, or all of them in view on a tall screen: make the
        // next batch.
        if (m_layout == Layout::list && m_listLimit < m_sessions.size()
            && bar->value() >= bar->maximum() - bar->pageStep()) {
            m_listLimit += kRowBatch;
            refresh();
        }
    };
    connect(bar, &QScrollBar::valueChanged, this, more);
    connect(bar, &QScrollBar::rangeChanged, this, more, Qt::QueuedConnection);
    m_listPool = new SessionRowPool(m_listInner);
    m_listPool->setDecisionsAllowed(m_decisionsAllowed);
    m_listPool->setLaunch(m_launch);
    connect(m_listPool, &SessionRowPool::timelineRequested, this, &ActivityCard::timelineRequested);
    connect(m_listPool, &SessionRowPool::interruptDelivered, this, &ActivityCard::interruptDelivered);
    return card;
}

void ActivityCard::updateList(const std::vector<SessionEntry>& entries)
{
    while (QLayoutItem* item = m_listLayout->takeAt(0))
        delete item;
    const std::vector<QWidget*> rows = m_listPool->update(entries, m_listLimit);
    // The hairlines between the rows are kept, like the rows.
    const std::size_t lines = rows.empty() ? 0 : rows.size() - 1;
    while (m_listLines.size() > lines) {
        delete m_listLines.back();
        m_listLines.pop_back();
    }
    while (m_listLines.size() < lines)
        m_listLines.push_back(new RowLine(m_listInner));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        m_listLayout->addWidget(rows[i]);
        ScrollCue::markItem(rows[i]);
        if (i < lines) {
            m_listLayout->addWidget(m_listLines[i]);
            m_listLines[i]->show();
        }
    }
    // Grows with its rows (and with a row's open reply field) into the room the panel has on the
    // screen, then scrolls instead of running off it: the panel's own cap is what limits it.
    m_listScroll->setHeights(0, ListScrollArea::kUncapped);
}

} // namespace corvelle
