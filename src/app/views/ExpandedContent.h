#pragma once

#include "app/panel/FrontCard.h"
#include "app/views/ExpandedLayout.h"
#include "app/views/HistoryPage.h"
#include "app/views/PanelPages.h"
#include "app/views/SessionRow.h"
#include "app/views/WidgetsView.h"
#include "core/history/ResumeEntry.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace corvelle
{

class ActivityCard;
class ApprovalCard;
class CalendarModel;
class CodexQuestions;
struct CodexPendingQuestion;
class CodexQuestionCard;
class DecisionGate;
class EventStore;
class HistoryList;
class NowPlaying;
class PanelState;
class UsageChips;
class UsageModel;

/// The expanded panel: a header band whose wings sit either side of the notch (page buttons,
/// the sound switch, settings), the usage chips, the away digest, the privacy-hold line, one
/// content area that shows the open page or else the current card, and under it a footer line
/// while the per-folder policies cannot be used. It covers the whole
/// panel window, the compact bar included.
class ExpandedContent final : public QWidget, public FrontCard
{
    Q_OBJECT
public:
    /// Calls `done` on the GUI thread with the past sessions, once per call.
    using LoadHistory = std::function<void(std::function<void(std::vector<ResumeEntry>)> done)>;

    struct Options
    {
        PanelPages pages = PanelPages::placeholders();
        /// The widgets page's models; without them the widgets page shows nothing.
        NowPlaying* music = nullptr;
        CalendarModel* calendar = nullptr;
        /// The history page's entries; none: the page stays empty.
        LoadHistory loadHistory;
        /// The panel's screen; the notch screen of the settings when empty.
        std::function<std::optional<ScreenInfo>()> screen;
        /// The settings button; logs when empty.
        std::function<void()> openSettings;
        /// The session rows' diff button.
        LaunchInTerminal launch;
        /// The widgets page's player buttons: what starts a player, and what finds them.
        WidgetsView::LaunchApp launchApp;
        WidgetsView::FindPlayers findPlayers;
        /// Whether any agent is connected (the idle card's hint), as last known; read at each
        /// refresh. Empty: taken as connected.
        std::function<bool()> anyConnected;
        /// Called each time the panel shows this view again (an expansion).
        std::function<void()> shown;
        /// The open Codex question and its answers, shown as a card; none: no question is shown.
        CodexQuestions* codexQuestions = nullptr;
    };

    ExpandedContent(EventStore& store,
                    PanelState& panel,
                    UsageModel* usage,
                    DecisionGate* decisions,
                    Options options,
                    QWidget* parent = nullptr);
    ~ExpandedContent() override;

    /// Width: the content width; height: what the panel needs below the compact bar.
    QSize sizeHint() const override;

    // FrontCard
    std::optional<std::string> frontRequestID() const override;
    bool takeDecision(CVDecision decision) override;

    /// The header's toggles, as its buttons run them.
    void togglePalette();
    void toggleWidgets();
    void toggleTray();
    void toggleHistory();
    void toggleSound();

    ExpandedLayout::PageFlags pageFlags() const;
    /// What the content area shows: a page, or none for the current card.
    ExpandedLayout::Page shownPage() const
    {
        return m_shownPage;
    }
    ExpandedLayout::Card shownCard() const
    {
        return m_shownCard;
    }
    /// The widget in the content area now.
    QWidget* content() const
    {
        return m_content;
    }
    /// The content width the header and the window take.
    int contentWidth() const;
    int wingWidth() const;
    const std::vector<ResumeEntry>& history() const
    {
        return m_history;
    }
    bool historyLoading() const
    {
        return m_historyLoading;
    }
    /// The header's buttons by their labels (tooltips), left wing then right wing.
    QList<QWidget*> headerButtons() const;
    bool showsUsageRow() const;
    /// Empty while the privacy line is hidden.
    QString privacyText() const;
    /// The line that says records cannot be saved; empty while they can.
    QString saveText() const;
    /// The footer line that says the per-folder policies cannot be used; empty while they can.
    QString rulesText() const;
    /// The footer's line while the per-folder policies cannot be used (`policiesProblem`): every
    /// folder is strict, so no bypass or safe list lets a request through. None while they can.
    static std::optional<QString> rulesLine(const std::optional<std::string>& policiesProblem);
    /// The line over held requests: how many, and whether a shared screen or the desktop's
    /// do-not-disturb holds them.
    static QString holdLine(std::size_t held, bool doNotDisturb);

    /// Reads whether any agent is connected again, for the idle card's hint.
    void followConnections();

    /// The settings button's menu of styles: titles, with "✓ " before the current one.
    QStringList styleMenuTitles() const;

    /// Changes arriving within this many milliseconds are shown in one refresh.
    static constexpr int kFrameMs = 16;

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshHeader();
    void refreshLines();
    void refreshContent();
    /// What the content area holds: a page, or a card and what it was built for. A card of the
    /// same kind for another request, Codex question item or session is a new card; the
    /// just-finished card is the activity card showing one session.
    struct Shown
    {
        ExpandedLayout::Page page = ExpandedLayout::Page::none;
        ExpandedLayout::Card card = ExpandedLayout::Card::activity;
        /// The request's id, the Codex question's id or the timeline's session.
        std::string key;
        /// The Codex question's item.
        std::int64_t step = 0;
        bool operator==(const Shown&) const = default;
    };
    Shown shownFor(ExpandedLayout::Card card) const;
    void setContent(QWidget* widget, Shown shown, bool animate);
    QWidget* buildCard(ExpandedLayout::Card card);
    /// The open Codex question, when there is one to show.
    const CodexPendingQuestion* codexQuestion() const;
    QWidget* buildPage(ExpandedLayout::Page page);
    /// Passes the decision gate's answer and the sessions to the card shown.
    void updateCard(ExpandedLayout::Card card);
    void writePageFlags(const ExpandedLayout::PageFlags& flags);
    void startHistoryLoad();
    void showStyleMenu(const QPoint& position);
    ExpandedLayout::Notch notch() const;
    bool anyConnected() const;

    EventStore& m_store;
    PanelState& m_panel;
    UsageModel* m_usage;
    QPointer<DecisionGate> m_decisions;
    Options m_options;

    bool m_showPalette = false;
    bool m_showHistory = false;
    std::vector<ResumeEntry> m_history;
    bool m_historyLoading = false;
    /// Numbers the history loads; only the latest one's answer is applied.
    std::uint64_t m_historyGeneration = 0;
    std::optional<std::string> m_lastTimeline;
    bool m_hadPending = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_leftWing = nullptr;
    QWidget* m_rightWing = nullptr;
    QWidget* m_gap = nullptr;
    QString m_headerState;
    QWidget* m_usageRow = nullptr;
    UsageChips* m_usageChips = nullptr;
    QWidget* m_digestRow = nullptr;
    QLabel* m_digestText = nullptr;
    QWidget* m_privacyRow = nullptr;
    QLabel* m_privacyText = nullptr;
    QWidget* m_saveRow = nullptr;
    QLabel* m_saveText = nullptr;
    QWidget* m_rulesRow = nullptr;
    QLabel* m_rulesText = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_content = nullptr;
    /// What `m_content` was built for; none when the next refresh must build it again.
    std::optional<Shown> m_shown;
    /// `m_content` as the one kind it is, the others null: updates go straight to it.
    ApprovalCard* m_approvalCard = nullptr;
    CodexQuestionCard* m_codexCard = nullptr;
    ActivityCard* m_activityCard = nullptr;
    HistoryList* m_historyList = nullptr;
    /// The style, text scale and panel width the shown content was built for.
    QString m_look;
    ExpandedLayout::Page m_shownPage = ExpandedLayout::Page::none;
    ExpandedLayout::Card m_shownCard = ExpandedLayout::Card::activity;
    QString m_styleID;
    QTimer* m_frame = nullptr;
    QElapsedTimer m_sinceRefresh;
    /// The panel's hovering flag as the last refresh drew it.
    bool m_refreshedHovering = false;
    /// Changes arrived while hidden.
    bool m_stale = false;
    /// The sessions changed since the last refresh, and the activity card that has every other
    /// session as it is now: only those are copied into it again.
    std::set<std::string> m_changedSessions;
    QPointer<ActivityCard> m_activityFed;
    QSize m_announcedHint;
};

} // namespace corvelle
