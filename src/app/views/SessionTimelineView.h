#pragma once

#include "app/kit/KeyedRows.h"
#include "app/kit/ListScrollArea.h"
#include "core/records/ActivityTimelineEntry.h"

#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QTextEdit;
class QVBoxLayout;

namespace corvelle
{

class EventStore;
class PanelState;

/// One recorded event of a session: glyph, title, tool, time of day, detail (at most three
/// lines, selectable) and where it came from.
class TimelineRow final : public QWidget
{
public:
    explicit TimelineRow(const ActivityTimelineEntry& entry, QWidget* parent = nullptr);
    void setEntry(const ActivityTimelineEntry& entry);
    const ActivityTimelineEntry& entry() const
    {
        return m_entry;
    }
    /// The texts shown, top to bottom, for tests: title, tool, time, detail, origin.
    QStringList shownTexts() const;
    /// The detail's read-only, selectable view (its lines drawn in run order), for tests.
    QTextEdit* detailView() const
    {
        return m_detail;
    }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cutDetail();

    ActivityTimelineEntry m_entry;
    QWidget* m_glyph = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_tool = nullptr;
    QLabel* m_time = nullptr;
    QTextEdit* m_detail = nullptr;
    QLabel* m_origin = nullptr;
};

/// The page listing one session's recorded activity, newest first. It follows the store live;
/// its back button clears the panel's timeline session, which closes the page.
class SessionTimelineView final : public QWidget
{
public:
    SessionTimelineView(EventStore& store, PanelState& panel, std::string sessionID, QWidget* parent = nullptr);

    const std::string& sessionID() const
    {
        return m_sessionID;
    }
    QString titleText() const;
    /// The rows in the order shown (newest first).
    std::vector<TimelineRow*> rows() const;
    int listHeight() const;
    bool showsEmptyState() const;
    int dividerCount() const;
    void goBack();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    EventStore& m_store;
    PanelState& m_panel;
    /// The store changed while the view was put away.
    bool m_stale = false;
    const std::string m_sessionID;
    QLabel* m_title = nullptr;
    QLabel* m_empty = nullptr;
    ListScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_listBody = nullptr;
    KeyedRows<TimelineRow> m_rows;
    std::vector<TimelineRow*> m_order;
    std::vector<QWidget*> m_dividers;
};

} // namespace corvelle
