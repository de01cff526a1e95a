#pragma once

#include "app/prefs/CVAction.h"
#include "app/prefs/KeyPress.h"
#include "core/protocol/CVDecision.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace corvelle
{

class EventStore;
class GlobalInput;
class ShortcutGrabs;
class TerminalJumper;
namespace X11Windows
{
class ActiveWindowQuery;
}

/// Carries out the keyboard shortcuts: keys typed into the panel's window, and the global
/// bindings' chords, which `GlobalInput` takes from every other application while Corvelle runs
/// (`ShortcutGrabs`): such a key is consumed, so it never both acts here and reaches the
/// terminal. Bindings without Control, Alt or Super act only in the panel.
///
/// Jump and collapse act whenever their key arrives. The decision keys (approve, deny, always
/// allow, bypass) act only while the expanded panel shows the front request's card, no privacy
/// hold is on and the screen is unlocked, so a request nobody has seen is never decided by a
/// key. The decision itself goes to that card, through its one-decision guard.
class ShortcutMonitor final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        /// Collapses the panel.
        std::function<void()> collapse;
        /// The panel's window now, if it exists.
        std::function<QWidget*()> panelWindow;
        /// Whether the expanded panel shows this request's card now.
        std::function<bool(const std::string& requestId)> showsCard;
        /// Hands a decision to that request's card; true when the card took it.
        std::function<bool(const std::string& requestId, CVDecision decision)> decide;
        /// Whether decisions may be taken at all now (screen unlocked, no privacy hold).
        std::function<bool()> decisionsAllowed;
        /// Takes the global chords from other applications; none or unable: only the panel's own keys.
        GlobalInput* input = nullptr;
        /// Where jumps go; the shared jumper when null.
        TerminalJumper* jumper = nullptr;
    };

    ShortcutMonitor(EventStore& store, Options options, QObject* parent = nullptr);
    ~ShortcutMonitor() override;
    ShortcutMonitor(const ShortcutMonitor&) = delete;
    ShortcutMonitor& operator=(const ShortcutMonitor&) = delete;

    /// Runs the action bound to the press; whether it acted.
    bool handle(const KeyPress& press);

    /// Whether the panel holds the keyboard: from the user's click into it until it is given back.
    bool holdsKeyboard() const
    {
        return m_keyboardPanel != nullptr;
    }
    /// The panel collapsed or the user is done with it: the window that had the keyboard before
    /// the click gets it back, if the panel still has it.
    void giveKeyboardBack();
    /// The keyboard goes elsewhere by the user's own doing (a click outside, the settings
    /// window): the panel lets go of it without handing it to anyone.
    void letKeyboardGo();

signals:
    /// The panel took the keyboard (true) or let go of it (false).
    void keyboardHeldChanged(bool held);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleAction(CVAction action);
    bool decideFront(CVDecision decision);
    bool jump();
    void globalPress(const KeyPress& press);
    bool panelKey(QWidget* receiver, const KeyPress& press);
    /// The panel takes the keyboard when the user clicks into it (the text field clicked, if
    /// any, gets the focus).
    void takeKeyboard(QWidget* panel, QWidget* field);
    /// Ends the hold; with `giveBack`, the window that had the keyboard gets it again.
    void release(bool giveBack);

    QPointer<EventStore> m_store;
    Options m_options;
    /// The panel while it holds the keyboard.
    QPointer<QWidget> m_keyboardPanel;
    /// Which window had the keyboard before the panel took it, asked when it was taken.
    std::unique_ptr<X11Windows::ActiveWindowQuery> m_keyboardBefore;
    /// The window the keyboard was last given back to, until the panel takes it again or the
    /// user moves it elsewhere.
    std::optional<std::uint32_t> m_givenBackTo;
    /// The chords taken for the global bindings, while there is an input that takes keys.
    ShortcutGrabs* m_grabs = nullptr;
};

} // namespace corvelle
