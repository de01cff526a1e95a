#include "app/panel/NotchPanelController.h"

#include "app/kit/ReduceMotion.h"
#include "app/panel/FileDragZone.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelContent.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/base/Log.h"
#include "platform/FrontmostApp.h"
#include "platform/GlobalInput.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

// The re-check while something holds the panel's attention.
constexpr double kRecheckSeconds = 1.0;

/// `seconds` cut into [0, a day]; none for a value that is not a number.
std::optional<double> boundedSeconds(double seconds)
{
    if (std::isnan(seconds))
        return std::nullopt;
    return std::clamp(seconds, 0.0, NotchPanelController::kLongestHold);
}

} // namespace

NotchPanelController::NotchPanelController(EventStore& store,
                                           PanelState& panel,
                                           UsageModel* usage,
                                           Scheduler& clock,
                                           FrontmostApp& frontmost,
                                           Options options,
                                           QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_panel(panel)
    , m_clock(clock)
    , m_frontmost(frontmost)
    , m_notch(std::move(options.presenter))
    , m_input(options.input)
    , m_pointer(std::move(options.pointer))
{
    if (!m_notch)
        m_notch = std::make_unique<NotchWindowPresenter>(PanelContent::standard(
            store, panel, usage, options.decisions, options.openSettings, options.codexQuestions));
    if (!m_pointer)
        m_pointer = [] { return QCursor::pos(); };

    applyStyleMotion();

    // A change of the style or of the reduce-motion setting changes the motion.
    CVSettings::followAll(this,
                          [this](const QString&) { m_styleTask = m_clock.after(0, [this] { applyStyleMotion(); }); });

    connect(&m_store, &EventStore::changed, this, &NotchPanelController::requestRefresh);
    connect(&m_panel, &PanelState::changed, this, &NotchPanelController::requestRefresh);
    connect(m_notch.get(), &NotchPresenter::changed, this, &NotchPanelController::requestRefresh);

    connect(m_notch.get(), &NotchPresenter::closeRequested, this, &NotchPanelController::fold);

    const QPointer<NotchPanelController> self(this);
    if (m_input && m_input->available()) {
        m_input->setButtonHandler([self](const GlobalButtonPress& press) {
            if (self)
                self->outsidePress(press);
        });
    } else {
        // Without a view of other applications' clicks, a click elsewhere shows only as the
        // panel's window losing the keyboard.
        connect(m_notch.get(), &NotchPresenter::deactivated, this, &NotchPanelController::collapseIfIdle);
    }

    connect(m_notch.get(), &NotchPresenter::fileDragMoved, this, &NotchPanelController::fileDragMoved);
    connect(m_notch.get(), &NotchPresenter::fileDragEnded, this, &NotchPanelController::fileDragEnded);

    // A window of ours taking or leaving the keyboard folds the panel or lets it open again.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &NotchPanelController::focusWindowChanged);

    m_frontmost.setChangeHandler([self] {
        if (self)
            self->requestRefresh();
    });

    // A bar or dock that appears, moves or goes changes the work area the panel hangs from.
    if (qGuiApp) {
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
            watchScreen(screen);
            followScreens();
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &NotchPanelController::followScreens);
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &NotchPanelController::followScreens);
    }
}

NotchPanelController::~NotchPanelController()
{
    m_frontmost.setChangeHandler({});
    if (m_input && m_input->available())
        m_input->setButtonHandler({});
    // The delayed tasks end with their handles, members of this controller.
}

std::optional<ScreenInfo> NotchPanelController::targetScreen()
{
    return CVSettings::notchScreen();
}

void NotchPanelController::applyStyleMotion()
{
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    const bool reduce = ReduceMotion::enabled();
    if (m_appliedStyle == style && m_appliedReducedMotion == reduce)
        return;
    m_appliedStyle = style;
    m_appliedReducedMotion = reduce;
    m_notch->setTransitions(PanelTransitions::forStyle(style, reduce));
}

void NotchPanelController::show()
{
    compactPresenter();
    m_expanded = false;
}

void NotchPanelController::open(double seconds)
{
    const auto hold = boundedSeconds(seconds);
    if (!hold) {
        logLine("Corvelle: the panel was asked to open for a time that is not a number; ignored");
        return;
    }
    m_hoverUntil = m_clock.now() + *hold;
    m_panel.setHovering(true);
    m_expanded = true;
    expandPresenter();
    refresh();
}

void NotchPanelController::collapseNow()
{
    m_panel.setShowTray(false);
    m_panel.setShowWidgets(false);
    m_hoverUntil = 0;
    m_dwellDeadline.reset();
    m_dwellTask.cancel();
    m_dwellTask = {};
    m_needsHoverExit = true;
    m_expanded = false;
    compactPresenter();
    // The pages may have been closed already, so that nothing announced a change; the hover flag
    // the views read still has to follow the ended hold.
    requestRefresh();
}

void NotchPanelController::fold()
{
    if (m_expanded == true)
        collapseNow();
}

void NotchPanelController::giveWayTo(QWidget* window)
{
    m_givenWay = window;
    collapseNow();
}

void NotchPanelController::focusWindowChanged(QWindow* focus)
{
    // Once the window has the keyboard, it keeps the panel folded as any window of ours does.
    if (m_givenWay && focus && m_givenWay->windowHandle() == focus)
        m_givenWay = nullptr;
    requestRefresh();
}

bool NotchPanelController::givingWay() const
{
    if (m_givenWay && m_givenWay->isVisible())
        return true;
    // The panel's own window and the popups of ours (menus, tooltips) do not count; a window or
    // dialog the user works in does.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (!focus || (focus->type() != Qt::Window && focus->type() != Qt::Dialog))
        return false;
    const QWidget* panel = m_notch->window();
    return !panel || panel->windowHandle() != focus;
}

void NotchPanelController::requestRefresh()
{
    // Runs after the announced change has taken effect, once for a burst of announcements.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    m_refreshTask = m_clock.after(0, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void NotchPanelController::refresh()
{
    const bool presenterHovering = m_notch->hovering();
    const bool held = m_clock.now() < m_hoverUntil || m_panel.showTray() || m_panel.showWidgets();
    if (m_panel.hovering() != (presenterHovering || held))
        m_panel.setHovering(presenterHovering || held);

    const bool attention =
        (!m_store.pending().empty() || m_store.openQuestionSession().has_value()) && !m_store.privacyHold();

    if (m_lastPendingCount >= 1 && !attention) {
        m_lastPendingCount = 0;
        // A hold the user asked for (a timed open, the tray or widgets page) outlives the last
        // decision: collapsing here would only bounce the panel open again at the next pass.
        if (!held) {
            m_needsHoverExit = true;
            m_expanded = false;
            compactPresenter();
            return;
        }
    }
    m_lastPendingCount = m_store.pending().size();

    if (!presenterHovering)
        m_needsHoverExit = false;

    const bool hovered = (presenterHovering && !m_needsHoverExit) || m_keyboardHeld;
    const bool sticky = !CVSettings::collapseOnLeave() && m_expanded == true && !m_needsHoverExit;
    bool quiet = true;
    bool notable = true;
    if (!hovered) {
        quiet = held || sticky;
        notable = (CVSettings::smartSuppression() && !quiet) ? !frontmostIsTerminal() : true;
    }
    bool want = (m_store.justFinished().has_value() || attention) ? notable : quiet;
    // Another window of ours in front (the settings the gear opened, the guide, a dialog): the
    // panel, above every window, would cover its title bar and half of it. It stays folded,
    // showing what waits, until the pointer comes onto it.
    if (want && !hovered && givingWay())
        want = false;
    else if (hovered)
        m_givenWay = nullptr;

    const bool autoHide = CVSettings::autoHideWhenIdle();
    const bool busy = m_store.isBusy();
    m_recheckTask.cancel();
    if (attention || held || (busy && autoHide))
        m_recheckTask = m_clock.after(kRecheckSeconds, [this] { refresh(); });

    if (autoHide && !busy && !quiet) {
        if (m_expanded.has_value()) {
            m_expanded.reset();
            hidePresenter();
        }
        return;
    }

    if (!m_expanded.has_value()) {
        m_expanded = want;
        want ? expandPresenter() : compactPresenter();
        return;
    }
    if (*m_expanded == want) {
        scheduleDwell(attention || held || hovered, want);
        return;
    }
    m_expanded = want;
    want ? expandPresenter() : compactPresenter();
    scheduleDwell(attention || held || hovered, want);
}

void NotchPanelController::scheduleDwell(bool keep, bool want)
{
    if (!want || keep) {
        m_dwellTask.cancel();
        m_dwellDeadline.reset();
        return;
    }
    if (m_dwellDeadline && *m_dwellDeadline > m_clock.now() && m_dwellTask.valid())
        return;

    const double dwell = std::min(CVSettings::dwellSeconds(), kLongestHold);
    const double deadline = m_clock.now() + dwell;
    m_dwellDeadline = deadline;
    m_dwellTask = m_clock.after(std::max(deadline - m_clock.now(), 0.0), [this] {
        // The pointer on the panel keeps it: the dwell starts again once it leaves.
        if (!m_store.pending().empty() || m_notch->hovering() || m_keyboardHeld)
            return;
        m_dwellTask.cancel();
        m_dwellDeadline.reset();
        m_needsHoverExit = true;
        m_expanded = false;
        compactPresenter();
    });
}

bool NotchPanelController::frontmostIsTerminal() const
{
    return m_frontmost.frontmostIsTerminal();
}

void NotchPanelController::outsidePress(const GlobalButtonPress& press)
{
    // Presses on the panel, or on any other window of this application, are not outside clicks.
    if ((press.button != 1 && press.button != 3) || m_notch->windowContains(press.position)
        || QApplication::topLevelAt(press.position))
        return;
    emit clickedOutside();
    collapseIfIdle();
}

void NotchPanelController::collapseIfIdle()
{
    if (m_expanded == true && m_store.pending().empty() && !m_store.openQuestionSession())
        collapseNow();
}

void NotchPanelController::fileDragMoved(QPointF pointer, bool carriesFiles)
{
    if (m_trayAutoOpened || m_panel.showTray() || !carriesFiles)
        return;
    const auto screen = targetScreen();
    if (!screen || !FileDragZone::opensTray(pointer, screen->usableArea(), carriesFiles))
        return;
    m_trayAutoOpened = true;
    m_panel.setShowWidgets(false);
    m_panel.setShowTray(true);
}

void NotchPanelController::fileDragEnded()
{
    if (!m_trayAutoOpened)
        return;
    m_trayAutoOpened = false;
    m_trayCloseTask = m_clock.after(kTrayCloseDelay, [this] {
        // Dropped over the panel: the tray keeps what landed in it.
        if (m_notch->window() && !m_notch->windowContains(m_pointer()))
            m_panel.setShowTray(false);
    });
}

void NotchPanelController::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &NotchPanelController::followScreens);
    connect(screen, &QScreen::availableGeometryChanged, this, &NotchPanelController::followScreens);
}

void NotchPanelController::followScreens()
{
    // The same state again, placed on the screen as it is now.
    if (!m_expanded.has_value())
        return;
    *m_expanded ? expandPresenter() : compactPresenter();
}

void NotchPanelController::expandPresenter()
{
    if (const auto screen = targetScreen())
        m_notch->expand(*screen);
}

void NotchPanelController::compactPresenter()
{
    if (const auto screen = targetScreen())
        m_notch->compact(*screen);
    emit collapsed();
}

void NotchPanelController::hidePresenter()
{
    m_notch->hide();
    emit collapsed();
}

void NotchPanelController::setKeyboardHeld(bool held)
{
    if (held == m_keyboardHeld)
        return;
    m_keyboardHeld = held;
    requestRefresh();
}

} // namespace corvelle
