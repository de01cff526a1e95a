#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/ListScrollArea.h"
#include "app/views/SessionEntry.h"
#include "app/views/SessionRow.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace corvelle
{

class SessionRowPool;
class StyledSessionBoard;

/// What the expanded panel shows when nothing asks for a decision: the sessions at a glance.
/// Under classic an idle pill, one session's detailed card or a list of rows; under the other
/// styles the styled session board. Redraws every 5 s while shown, so time-dependent phases
/// stay current.
class ActivityCard final : public QWidget
{
    Q_OBJECT
public:
    /// The phase of a session at a moment (seconds since 1970): the event store's `phase`.
    using PhaseFor = std::function<SessionPhase(const SessionActivity& session, double now)>;
    using Clock = std::function<double()>;

    enum class Layout
    {
        idle,
        single,
        list,
        board,
    };

    /// A long list makes this many rows at first and this many more each time it is scrolled
    /// near its end, so its widgets cost what is on screen, not what the store holds.
    static constexpr std::size_t kRowBatch = 24;
    static constexpr int kRedrawMs = 5000;

    explicit ActivityCard(PhaseFor phaseFor, QWidget* parent = nullptr);

    /// The sessions in the order to show them; `full` while the panel is hovered.
    void setSessions(std::vector<SessionActivity> sessions, bool full);
    /// The same from records the card does not keep (the store's, in its order): copies only the
    /// sessions named in `changed` and those it does not hold yet, so a redraw after one session
    /// changed copies that one. Without `changed` every record is copied again.
    void
    updateSessions(const std::vector<const SessionActivity*>& order, const std::set<std::string>* changed, bool full);
    /// The style the panel draws in (classic layouts or the styled board).
    void setStyle(CVInterfaceStyle style);
    /// Whether any agent is connected: chooses the idle pill's hint.
    void setAnyConnected(bool connected);
    bool anyConnected() const
    {
        return m_anyConnected;
    }
    /// While false (the screen is locked) replies and interrupts are refused.
    void setDecisionsAllowed(bool allowed);
    void setLaunch(LaunchInTerminal launch);
    /// The time source; the system clock unless set (tests, previews).
    void setClock(Clock clock);

    /// Redraws now from the inputs and the clock.
    void refresh();

    static Layout chooseLayout(const CVInterfaceStyle& style, std::size_t sessions, bool full);
    /// The idle pill's hint.
    static QString idleHint(bool anyConnected);

    Layout layout() const
    {
        return m_layout;
    }
    QWidget* content() const
    {
        return m_content;
    }
    StyledSessionBoard* board() const;
    /// The rows of the classic list (none in the other layouts).
    SessionRowPool* listRows() const
    {
        return m_layout == Layout::list ? m_listPool : nullptr;
    }

signals:
    void timelineRequested(const QString& sessionId);
    void interruptDelivered(const QString& sessionId);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The first `limit` sessions with their phases at `now`.
    std::vector<SessionEntry> entries(double now, std::size_t limit = SIZE_MAX) const;
    QWidget* buildIdle();
    QWidget* buildSingle(const SessionEntry& entry);
    QWidget* buildList();
    void updateList(const std::vector<SessionEntry>& entries);
    void replaceContent(QWidget* content, Layout layout);

    PhaseFor m_phaseFor;
    Clock m_clock;
    /// The card's own copies of the sessions it shows, by id, and their order (pointing into
    /// the copies, whose addresses stay put as others come and go).
    struct Copy
    {
        SessionActivity session;
        std::uint64_t seen = 0;
    };
    std::unordered_map<std::string, Copy> m_copies;
    std::vector<const SessionActivity*> m_sessions;
    std::uint64_t m_generation = 0;
    bool m_full = false;
    CVInterfaceStyle m_style;
    bool m_anyConnected = false;
    bool m_decisionsAllowed = true;
    LaunchInTerminal m_launch;

    QVBoxLayout* m_column = nullptr;
    QTimer* m_timer = nullptr;
    Layout m_layout = Layout::idle;
    QWidget* m_content = nullptr;
    // The classic list's parts, kept once made (hidden while another layout is shown).
    QWidget* m_listCard = nullptr;
    SessionRowPool* m_listPool = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_listInner = nullptr;
    ListScrollArea* m_listScroll = nullptr;
    std::vector<QWidget*> m_listLines;
    std::size_t m_listLimit = kRowBatch;
    // What the single card was built from, so an unchanged card is not rebuilt.
    std::optional<SessionActivity> m_singleSession;
    SessionPhase m_singlePhase;
    bool m_singleFull = false;
};

} // namespace corvelle
