#pragma once

#include "app/kit/KeyedRows.h"
#include "app/kit/ListScrollArea.h"
#include "app/views/ClickableRow.h"
#include "core/history/ResumeEntry.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvelle
{

class LinesLabel;

/// Opens a command line in a new terminal. `done` is told, on the GUI thread, whether it was
/// launched. The application passes its terminal launcher; tests record the calls.
using TerminalLaunch =
    std::function<void(const std::string& line, const std::string& purpose, std::function<void(bool launched)> done)>;
/// The `TerminalLaunch` pages use unless their host or a test gives another: the application's
/// terminal launcher.
void launchWithSharedLauncher(const std::string& line, const std::string& purpose, std::function<void(bool)> done);

/// Why a resume the user asked for did not start.
enum class ResumeFailure
{
    /// The session's id or folder cannot be put safely in a command line.
    unsafe,
    /// No terminal could be started.
    noTerminal,
};
/// The one line shown where the user asked for the resume; the log keeps the detail.
QString resumeFailureLine(ResumeFailure failure);

/// Resumes a past session in a new terminal through `launch`: `launched` once a terminal has
/// started, else `failed` with the line to show. A session that cannot be put safely in a
/// command line is never launched.
void resumeSession(const ResumeEntry& entry,
                   const TerminalLaunch& launch,
                   std::function<void()> launched,
                   std::function<void(const QString& line)> failed);

/// The pill at a history row's right end: an arrow, with "Resume" in the accent colour while
/// the row is hovered.
class ResumeAffordance final : public QWidget
{
public:
    explicit ResumeAffordance(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const
    {
        return m_active;
    }
    QSize sizeHint() const override;
    /// The pill's fill and the colour of its words and arrow, hovered (`active`) or not: the
    /// arrow at rest reads as a mark, at 3:1 or more on its pill, and "Resume" as text, at 4.5:1
    /// or more on the accent, in every style.
    static QColor fill(bool active);
    static QColor ink(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
};

/// One past session: agent icon, first prompt, folder and age; a click resumes it in a new
/// terminal.
class HistoryRow final : public ClickableRow<ResumeEntry>
{
public:
    HistoryRow(const ResumeEntry& entry, QWidget* parent = nullptr);

    void setEntry(const ResumeEntry& entry);
    const ResumeEntry& entry() const
    {
        return item();
    }
    const ResumeAffordance& affordance() const
    {
        return *m_affordance;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged(bool hovering) override;

private:
    QWidget* m_icon = nullptr;
    LinesLabel* m_task = nullptr;
    QLabel* m_folder = nullptr;
    QLabel* m_age = nullptr;
    ResumeAffordance* m_affordance = nullptr;
};

/// The history page: header, today's recap with the mascot level, and the resumable sessions.
class HistoryList final : public QWidget
{
public:
    /// The list is at most this tall and scrolls beyond it.
    static constexpr int kMaxListHeight = 300;

    explicit HistoryList(QWidget* parent = nullptr);

    /// Shows `entries` in their order. Rows are kept by session id, so a row under the pointer
    /// stays the same widget across refreshes.
    void setEntries(const std::vector<ResumeEntry>& entries, bool loading);
    void setClose(std::function<void()> close);
    void setLauncher(TerminalLaunch launch);

    /// Reads today's statistics again.
    void refreshRecap();

    std::vector<HistoryRow*> rows() const;
    QString recapText() const;
    QString emptyText() const;
    /// The header's hint as shown; empty when none is shown.
    QString hintText() const;
    /// The one line saying why the last resume did not start; empty when none is shown.
    QString noteText() const;
    int listHeight() const;

    /// What a click on a row does: resume the session through the launcher and close the page
    /// when it was launched. A session that cannot be resumed safely is not launched; either
    /// failure is said on the page.
    void resume(const ResumeEntry& entry);

private:
    std::function<void()> m_close;
    TerminalLaunch m_launch;
    QLabel* m_hint = nullptr;
    QLabel* m_recap = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_note = nullptr;
    ListScrollArea* m_scroll = nullptr;
    QWidget* m_listGap = nullptr;
    QWidget* m_listBody = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    KeyedRows<HistoryRow> m_rows;
    std::vector<HistoryRow*> m_order;
};

} // namespace corvelle
