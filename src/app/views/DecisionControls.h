#pragma once

#include "app/services/DecisionTicket.h"
#include "app/views/DecisionLook.h"
#include "app/views/DecisionSettle.h"
#include "app/views/GateClockPass.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class QWidget;

namespace corvelle
{

/// The decision gate of one card or page on screen: every control of it that decides (buttons,
/// rows, "Approve all") is added here with what it decides, and acts only through `take`, which
/// hands out the `DecisionTicket` the store's deciding calls need. It tells `DecisionSettle` what
/// the card shows (where the window and each control lie, what each decides) on every move,
/// resize, show and hide and on every change of what a control decides; it passes the pointer's
/// presses and releases through the press-and-release rule; and it draws each control waiting
/// (disabled, veiled in its own shape, the veil sweeping towards live as the wait runs out; no
/// press or hover look, no keyboard focus) until its wait ends, live from the moment it ends. A
/// press it refuses goes no further: not to the control, not to the panel. A press, key or
/// Return refused during the wait lights the control briefly, so it is never refused in silence.
class DecisionControls final : public QObject
{
    Q_OBJECT
public:
    /// The gate of `card`, whose place on screen it follows; `cardName` names what the card shows
    /// now (its request, its question and step). Belongs to `card`.
    DecisionControls(QWidget* card, std::function<std::string()> cardName);

    /// How a control is drawn and pressed.
    enum class Kind
    {
        /// A button or row: the gate draws it waiting or live and passes its presses through the
        /// press-and-release rule.
        drawn,
        /// The same, but it draws itself: told through `lookChanged` to ask `live` again.
        ownLook,
        /// A text field whose Return decides: it stays open for typing and its presses are its
        /// own; only its `take` waits.
        keyOnly,
    };
    /// Adds `control` deciding `decides`; returns its index.
    int add(QWidget* control, Decides decides, Kind kind = Kind::drawn);
    /// What `control` decides now: a change restarts its wait.
    void setDecides(int control, Decides decides);
    /// Forgets every control (a card that replaces its rows).
    void clear();
    /// False while no decision may be taken at all (screen locked, already decided, an answer on
    /// its way): every control is drawn waiting and none acts.
    void setOpen(bool open);
    bool isOpen() const
    {
        return m_open;
    }

    int indexOf(const QObject* control) const;
    /// Whether `control` takes a press or an activation now.
    bool live(int control) const;
    bool live(const QObject* control) const
    {
        return live(indexOf(control));
    }
    /// `control` acts (its click once released, its key, an accessibility press): the ticket of
    /// what it decides when it may act now and decides something; `input` is what the user
    /// entered in its form.
    std::optional<DecisionTicket> take(int control, std::vector<std::string> input = {});
    /// Whether every control shown has stood unchanged long enough to decide.
    bool settled() const;

    /// Where the time is read (seconds, never going back); the default clock unless set. Only
    /// the previews and the tests hold the pass it asks for.
    void setClock(GateClockPass pass, std::function<double()> clock);
    /// The clock of every gate without its own from now on: a steady clock unless set. The
    /// preview tool sets one on which every control has stood long enough, so its pictures
    /// show the controls as the user sees them once settled.
    static void setDefaultClock(GateClockPass pass, std::function<double()> clock);
    /// Takes in what the card shows now and draws each control live or waiting.
    void refresh();

signals:
    /// Every control shown has settled; again after each change.
    void settledOnScreen();
    /// A control that draws itself may have come alive or gone waiting.
    void lookChanged();
    /// The pointer went down on `control` (`pressed`) or it was asked to act: `taken` when that
    /// was let through, after the control had stood unchanged `stoodSeconds` (negative while it
    /// is not shown). Lets a log tell a refused early press from one that came after the wait.
    void judged(QWidget* control, bool pressed, bool taken, double stoodSeconds);
    /// A press, key or Return on `control` was refused because its wait had not ended: it lights.
    void refusedWhileWaiting(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        Decides decides;
        Kind kind = Kind::drawn;
    };

    /// The index of `watched` when its presses go through the gate, else -1.
    int pressedControl(const QObject* watched) const;
    void observe();
    /// Observes now, unless a look is queued already, and once more when the events already
    /// queued have run: a layout pass that moves every row, or a batch of rows added and shown
    /// one by one, costs two looks over the controls instead of one each. The first change is
    /// taken in when it happens; the rest of the pass when the queued look runs or an act comes
    /// (every act observes before it is judged), so its wait only starts later, never earlier.
    void observeSoon();
    /// Draws each shown control live or waiting as the gate judges it now. A hidden control is
    /// left as it was, and drawn as it is shown again.
    void draw();
    void drawControl(std::size_t control);
    void waitForNext();
    double now() const;
    void sayJudged(int control, bool pressed, bool taken);
    /// How far `control`'s wait has run; none while it is not shown or decisions are off.
    std::optional<DecisionLook::Wait> waitOf(int control) const;
    /// The clock the veils sweep by: this gate's.
    std::function<double()> veilClock() const;
    /// Lights `control` when it refused an action because it is still waiting.
    void showRefused(int control);

    QWidget* m_card;
    std::function<std::string()> m_cardName;
    std::vector<Entry> m_controls;
    DecisionSettle m_settle;
    std::function<double()> m_clock;
    QTimer* m_timer;
    bool m_open = true;
    bool m_settledSaid = false;
    bool m_watchingHolders = false;
    bool m_observeQueued = false;
};

} // namespace corvelle
