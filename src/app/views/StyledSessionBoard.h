#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/ListScrollArea.h"
#include "app/views/SessionBoardLook.h"
#include "app/views/SessionEntry.h"
#include "app/views/SessionRow.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvelle
{

class SessionRowPool;

/// The session list of the focus, aurora and studio styles: a summary header, then the sessions
/// as rows dressed in the style's own background, corners and border, in a list that scrolls
/// once it reaches its cap; with no session, a short empty state with the style's emblem.
class StyledSessionBoard final : public QWidget
{
    Q_OBJECT
public:
    /// A long list makes this many rows at first and this many more each time it is scrolled
    /// near its end, so its widgets cost what is on screen.
    static constexpr std::size_t kRowBatch = 24;

    explicit StyledSessionBoard(CVInterfaceStyle style, QWidget* parent = nullptr);

    /// Shows `entries` in their order; `full` (the panel is hovered) allows a taller list.
    void setSessions(const std::vector<SessionEntry>& entries, bool full);
    void setStyle(CVInterfaceStyle style);
    void setDecisionsAllowed(bool allowed);
    void setLaunch(LaunchInTerminal launch);

    CVInterfaceStyle style() const
    {
        return m_style;
    }
    const SessionBoardLook& look() const
    {
        return m_look;
    }
    const SessionBoardHeader& header() const
    {
        return m_header;
    }
    SessionRowPool* rows() const
    {
        return m_pool;
    }
    /// The height of the scrolling list (0 without sessions).
    int listHeight() const;
    /// The header's and the empty state's texts, in order, as shown.
    QStringList shownTexts() const;
    /// The separator lines between rows (focus only).
    int separatorCount() const;

signals:
    void timelineRequested(const QString& sessionId);
    void interruptDelivered(const QString& sessionId);

private:
    void rebuild();
    void applyLook();

    CVInterfaceStyle m_style;
    SessionBoardLook m_look;
    SessionBoardHeader m_header;
    std::vector<SessionEntry> m_entries;
    bool m_full = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_headerRow = nullptr;
    QWidget* m_headerMark = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_needYou = nullptr;
    QLabel* m_activity = nullptr;
    ListScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    std::vector<QWidget*> m_separators;
    /// The rows made so far: a batch at first, another each time the list is scrolled near its end.
    std::size_t m_rowLimit = kRowBatch;
    QWidget* m_empty = nullptr;
    QWidget* m_emptyMark = nullptr;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyLine = nullptr;
    SessionRowPool* m_pool = nullptr;
};

} // namespace corvelle
