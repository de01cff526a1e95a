#pragma once

#include "app/kit/KeyedRows.h"
#include "app/kit/ListScrollArea.h"
#include "app/views/ClickableRow.h"
#include "app/views/GateClockPass.h"
#include "app/views/PaletteModel.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class DecisionControls;
class DecisionGate;
class EventStore;
class LinesLabel;
class SymbolMark;

/// One hit of the palette: glyph, title and subtitle; a click runs it.
class PaletteRow final : public ClickableRow<PaletteHit>
{
public:
    PaletteRow(const PaletteHit& hit, QWidget* parent = nullptr);

    void setHit(const PaletteHit& hit);
    const PaletteHit& hit() const
    {
        return item();
    }
    QString subtitleText() const;
    /// The colour of the palette's hints (each row's "jump · Claude", "resume", the search
    /// field's placeholder and its mark, "Nothing matches."): dimmer than a title, and still
    /// readable on the panel, hovered or not, in every style.
    static QColor hintColor();
    /// The fill under a hovered row.
    static QColor hoverFill();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SymbolMark* m_icon = nullptr;
    LinesLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};

/// The command palette page: a search field over the ready actions (jump to a session's terminal,
/// resume a past session, open the settings, approve every pending permission request). Typing
/// narrows the list, Return runs the chosen hit, a click runs any hit. The list follows the store
/// while the page is open. Approve-all stands at the page's foot, below the list, so that a
/// request arriving never moves a row under the pointer; it is offered only while decisions are
/// allowed, and decides through its own decision gate: only once it has stood unchanged (its
/// place and the requests it counts) for the settle wait, drawn waiting until then. It is built
/// afresh each time it is shown, so it opens with an empty query.
/// A resume that does not start keeps the palette open and says why under the search field.
class PaletteView final : public QWidget
{
public:
    /// The list is at most this tall at text scale 1 (taller in proportion at a larger one) and
    /// scrolls beyond it.
    static constexpr int kMaxListHeight = 280;
    /// How many past sessions per agent are offered for resuming.
    static constexpr int kHistoryLimit = 10;

    struct Options
    {
        /// Removes the palette; given by the panel.
        std::function<void()> close;
        /// Opens the settings window.
        std::function<void()> openSettings;
        /// The past sessions, read once on a worker when the palette is made (they are found on
        /// disk); by default the user's own. Called on the worker's thread.
        std::function<std::vector<ResumeEntry>()> loadHistory;
        /// Starts a jump; by default the application's terminal jumper.
        std::function<void(const JumpRequest&)> jump;
        /// Opens a resume line in a new terminal; by default the application's launcher.
        TerminalLaunch launch;
        /// Whether decisions may be taken now: while it is closed the palette offers no
        /// approve-all. None: always open (previews).
        DecisionGate* decisions = nullptr;
    };

    PaletteView(EventStore& store, Options options, QWidget* parent = nullptr);

    /// The hits as the page shows them now, approve-all last.
    std::vector<PaletteHit> hits() const;
    /// The rows shown, in the order of `hits`: the list's, then approve-all at the foot.
    std::vector<PaletteRow*> rows() const;
    /// The approve-all row at the page's foot; hidden while there is no such hit.
    PaletteRow* approveAllRow() const
    {
        return m_foot;
    }
    /// Where the approve-all row reads the time it waits (seconds, never going back); a steady
    /// clock unless set; only the previews and the tests hold the pass.
    void setClock(GateClockPass pass, std::function<double()> clock);
    /// Takes in what the page shows now and draws approve-all live or waiting.
    void refreshWait();
    QLineEdit& field() const
    {
        return *m_field;
    }
    /// "Nothing matches." while the query hides every hit, else empty.
    QString emptyText() const;
    /// The line saying why the last hit run did not do what was asked; empty when none is shown.
    QString noteText() const;
    /// Shows that line (previews show the palette with one).
    void setNote(const QString& line);
    /// What Return in the field does.
    void runReturn();
    /// Whether the past sessions have arrived from the worker.
    bool historyLoaded() const
    {
        return m_historyLoaded;
    }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void runHit(const PaletteHit& hit);

    EventStore& m_store;
    Options m_options;
    /// The store changed while the view was put away.
    bool m_stale = false;
    std::vector<ResumeEntry> m_history;
    bool m_historyLoaded = false;
    QLineEdit* m_field = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_note = nullptr;
    ListScrollArea* m_scroll = nullptr;
    QWidget* m_listBody = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    KeyedRows<PaletteRow> m_rows;
    std::vector<PaletteRow*> m_order;
    QPointer<DecisionGate> m_decisions;
    /// Approve-all, at the foot, and the gate it decides through.
    PaletteRow* m_foot = nullptr;
    DecisionControls* m_gate = nullptr;
    int m_footControl = -1;
};

} // namespace corvelle
