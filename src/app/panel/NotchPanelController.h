#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/panel/NotchPresenter.h"
#include "core/base/Scheduler.h"
#include "platform/ScreenProvider.h"

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWidget;
class QWindow;

namespace corvelle
{

class CodexQuestions;
class DecisionGate;
class EventStore;
class FrontmostApp;
class GlobalInput;
class PanelState;
class UsageModel;
struct GlobalButtonPress;

/// Decides at every change whether the panel is compact, expanded or hidden, and drives the
/// presenter to match: requests, questions and finished sessions pop it open; the pointer opens
/// and holds it; `open` holds it for a while; a dwell, an outside click or `collapseNow` close
/// it; it stays quiet while a terminal is in front (smart suppression) and hides while nothing
/// runs when the user asks. Lives on the GUI thread; every delay runs through the scheduler.
class NotchPanelController final : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        /// The window machinery; the real panel window when null.
        std::unique_ptr<NotchPresenter> presenter;
        /// Presses in other applications; null or unavailable: the panel collapses when its
        /// window loses the keyboard instead of on outside clicks.
        GlobalInput* input = nullptr;
        /// Where the pointer is now, in desktop coordinates; the cursor's position when empty.
        std::function<QPoint()> pointer;
        /// Handed to the real panel's views, which offer decisions only while it allows them.
        DecisionGate* decisions = nullptr;
        /// Opens the settings window, from the panel's header and its command palette.
        std::function<void()> openSettings;
        /// The open Codex question, whose card the real panel shows; none: no question shows.
        CodexQuestions* codexQuestions = nullptr;
    };

    /// The longest hold or dwell, in seconds: anything longer (or not a number) is cut to this.
    static constexpr double kLongestHold = 86400.0;
    /// How long after a file drag ends outside the panel the tray closes.
    static constexpr double kTrayCloseDelay = 0.9;

    /// `panel` is what the panel has open, shared with its views; it outlives the controller.
    NotchPanelController(EventStore& store,
                         PanelState& panel,
                         UsageModel* usage,
                         Scheduler& clock,
                         FrontmostApp& frontmost,
                         Options options,
                         QObject* parent = nullptr);
    ~NotchPanelController() override;

    /// Puts the panel into its compact state; called once, right after construction.
    void show();
    /// Holds the panel open for `seconds` (cut to a day; not a number: refused) and expands it now.
    void open(double seconds);
    /// Closes the tray and widgets pages, ends any hold and dwell, and compacts the panel.
    void collapseNow();
    /// Folds the panel as the user asked (Escape, the window manager's close), wherever the
    /// pointer is; a panel that is not open stays as it is rather than being shown compact.
    void fold();
    /// Folds the panel for `window`, another window of this application just brought forward from
    /// it (the settings window from its gear): the panel stays above other windows and would cover
    /// it. The panel stays folded, whatever waits, until that window has had the keyboard and let
    /// it go, or is closed, or the pointer comes onto the panel.
    void giveWayTo(QWidget* window);

    NotchPresenter& notch()
    {
        return *m_notch;
    }
    /// The screen for the next transition, chosen afresh each time; none without screens.
    static std::optional<ScreenInfo> targetScreen();
    /// Gives the presenter the motion of the current style and reduce-motion state when either
    /// changed since the last time.
    void applyStyleMotion();

    /// The state last asked of the presenter: true expanded, false compact, none hidden.
    std::optional<bool> expanded() const
    {
        return m_expanded;
    }
    bool needsHoverExit() const
    {
        return m_needsHoverExit;
    }
    /// When the running dwell collapses the panel, if one runs.
    std::optional<double> dwellDeadline() const
    {
        return m_dwellDeadline;
    }

    /// While the panel holds the keyboard (the user clicked into it and may be typing) it is not
    /// collapsed because the pointer is off it: its content may shrink away from the pointer.
    void setKeyboardHeld(bool held);

    /// A drag with or without files moved to `pointer`; opens the tray once per drag in the zone.
    void fileDragMoved(QPointF pointer, bool carriesFiles);
    /// The drag that opened the tray ended; the tray closes shortly unless it ended over the panel.
    void fileDragEnded();

signals:
    /// The panel was put into its compact state or hidden (it may have been so already).
    void collapsed();
    /// The user pressed a button outside the panel and this application's windows.
    void clickedOutside();

private:
    void requestRefresh();
    void refresh();
    /// Starts the automatic collapse of a panel that is wanted open, unless something holds it
    /// open: a request, a hold, or the pointer on it (`keep`).
    void scheduleDwell(bool keep, bool want);
    bool frontmostIsTerminal() const;
    void outsidePress(const GlobalButtonPress& press);
    void collapseIfIdle();
    /// Whether another window of this application is in front of the user (it holds the keyboard,
    /// or it was just given way to and is on its way to the keyboard): the panel stays folded.
    bool givingWay() const;
    void focusWindowChanged(QWindow* focus);
    void watchScreen(QScreen* screen);
    void followScreens();
    void expandPresenter();
    void compactPresenter();
    void hidePresenter();

    EventStore& m_store;
    PanelState& m_panel;
    Scheduler& m_clock;
    FrontmostApp& m_frontmost;
    std::unique_ptr<NotchPresenter> m_notch;
    GlobalInput* m_input = nullptr;
    std::function<QPoint()> m_pointer;

    std::optional<bool> m_expanded;
    std::size_t m_lastPendingCount = 0;
    bool m_needsHoverExit = false;
    TaskHandle m_recheckTask;
    bool m_trayAutoOpened = false;
    TaskHandle m_dwellTask;
    std::optional<CVInterfaceStyle> m_appliedStyle;
    std::optional<bool> m_appliedReducedMotion;
    double m_hoverUntil = 0;
    bool m_keyboardHeld = false;
    std::optional<double> m_dwellDeadline;
    // The window the panel folded for, until it has had the keyboard (`giveWayTo`).
    QPointer<QWidget> m_givenWay;

    // Change announcements arrive in bursts; one refresh runs after each burst.
    bool m_refreshQueued = false;
    TaskHandle m_refreshTask;
    TaskHandle m_trayCloseTask;
    TaskHandle m_styleTask;
};

} // namespace corvelle
