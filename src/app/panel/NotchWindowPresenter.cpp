/*
 * Moves one lazily made `NotchWindow` between hidden, compact and expanded. `showState` builds the
 * views for the state on first use, works out the frame, reserves the bar and unfolds the window
 * from a one-pixel strip or converts it in place. `hide` folds it back into that strip and hides
 * it when the move ends. `m_target` holds where the window is headed, and `layoutViews` sizes the
 * views for it. A layout request from a shown view re-runs the geometry and jumps there without
 * animating.
 */
#include "app/panel/NotchWindowPresenter.h"

#include "app/kit/KeptWindow.h"
#include "app/panel/FrontCard.h"
#include "app/panel/NotchWindow.h"
#include "app/prefs/CVSettings.h"

#include <QEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace corvelle
{
namespace
{

constexpr int kCompactCornerRadius = 10;
constexpr int kExpandedCornerRadius = 18;

// A notch's safe-area inset sets the bar's height; without one it is `kBarHeight`: inset 38 gives
// 38, inset 0 gives 32.
int barHeight(const ScreenInfo& screen)
{
    return screen.topSafeAreaInset > 0 ? screen.topSafeAreaInset : NotchWindowPresenter::kBarHeight;
}

} // namespace

NotchWindowPresenter::NotchWindowPresenter(PanelContent content, QObject* parent)
    : NotchPresenter(parent)
    , m_content(std::move(content))
{
}

// The bar reservation is dropped and the animation stopped and destroyed before the window, so no
// animation step runs against a window that is gone.
NotchWindowPresenter::~NotchWindowPresenter()
{
    setPanelBar(QRect());
    if (m_animation)
        m_animation->stop();
    m_animation.reset();
    m_window.reset();
}

// The window is made on the first show only; its callbacks become the presenter's signals and
// capture `this`, which the presenter-owned window cannot outlive.
void NotchWindowPresenter::ensureWindow()
{
    if (m_window)
        return;
    m_window = std::make_unique<NotchWindow>();
    m_window->onHover = [this](bool inside) { setHovering(inside); };
    m_window->onDeactivated = [this] { emit deactivated(); };
    m_window->onCloseRequested = [this] { emit closeRequested(); };
    m_window->onDragMoved = [this](QPointF position, bool files) { emit fileDragMoved(position, files); };
    m_window->onDragEnded = [this] { emit fileDragEnded(); };
}

void NotchWindowPresenter::expand(const ScreenInfo& screen)
{
    showState(State::expanded, screen);
}

void NotchWindowPresenter::compact(const ScreenInfo& screen)
{
    showState(State::compact, screen);
}

void NotchWindowPresenter::hide()
{
    // Nothing to fold when already hidden or never shown.
    if (m_state == State::hidden || !m_window)
        return;
    m_state = State::hidden;
    setPanelBar(QRect());
    // Folds up into the top edge, then goes.
    QRect folded = m_window->geometry();
    // Height 1 keeps the top edge and width, so the panel shrinks up into the screen's edge.
    folded.setHeight(1);
    // `hideAtEnd` leaves `m_target` at the last shown frame.
    moveTo(folded, m_transitions.closing, true);
    setHovering(false);
    emit changed();
}

bool NotchWindowPresenter::hovering() const
{
    return m_hovering;
}

QWidget* NotchWindowPresenter::window() const
{
    return m_window.get();
}

bool NotchWindowPresenter::windowContains(QPoint globalPoint) const
{
    return m_window && m_window->isVisible() && m_window->geometry().contains(globalPoint);
}

PanelTransitions NotchWindowPresenter::transitions() const
{
    return m_transitions;
}

void NotchWindowPresenter::setTransitions(const PanelTransitions& transitions)
{
    m_transitions = transitions;
}

std::optional<std::string> NotchWindowPresenter::frontRequestID() const
{
    if (m_state != State::expanded)
        return std::nullopt;
    // The expanded view need not be a `FrontCard` (a blank view, for one); then there is no front
    // request.
    const auto* card = dynamic_cast<const FrontCard*>(m_expandedView.data());
    return card ? card->frontRequestID() : std::nullopt;
}

bool NotchWindowPresenter::deliverDecision(CVDecision decision)
{
    if (m_state != State::expanded)
        return false;
    auto* card = dynamic_cast<FrontCard*>(m_expandedView.data());
    return card && card->takeDecision(decision);
}

void NotchWindowPresenter::showState(State state, const ScreenInfo& screen)
{
    ensureWindow();
    const State from = m_state;
    // A window still on screen while a hide animation runs counts as not shown, since the state is
    // already hidden: showing again unfolds afresh from the strip.
    const bool wasShown = m_window->isVisible() && from != State::hidden;
    m_state = state;
    m_screen = screen;
    rebuildViews();
    const QRect target = geometryFor(state, screen);
    // The bar stays above other windows: windows opened from now on start below it.
    setPanelBar(QRect(target.x(), target.y(), target.width(), barHeight(screen)));
    m_window->setCornerRadius(state == State::expanded ? kExpandedCornerRadius : kCompactCornerRadius);
    if (!wasShown) {
        if (m_animation)
            m_animation->stop();
        // Unfolds from the top edge.
        m_window->setGeometry(QRect(target.x(), target.y(), target.width(), 1));
        m_window->show();
        moveTo(target, m_transitions.opening, false);
    } else {
        // Re-asking the same state (another screen, a refresh) jumps to the new frame; only a
        // change of state animates with the conversion.
        moveTo(target, from == state ? std::nullopt : m_transitions.conversion, false);
    }
    // Hovering aside, `changed` is emitted here only when the state itself changed.
    if (from != state)
        emit changed();
}

void NotchWindowPresenter::rebuildViews()
{
    // Views are built and shown or hidden once per change of state.
    if (m_viewsBuiltFor == m_state)
        return;
    m_viewsBuiltFor = m_state;
    // Each view is built the first time its state is shown and kept from then on, hidden while
    // another state shows: a half-typed reply, an answer or an open page outlive a collapse.
    auto ensure = [this](QPointer<QWidget>& view, const PanelContent::Builder& builder) {
        // An existing view is kept; an empty builder leaves the slot null, and every later use
        // checks for null.
        if (view || !builder)
            return;
        view = builder(m_window.get());
        // A view whose wanted size changes (a card more or less) resizes the panel.
        if (view)
            view->installEventFilter(this);
    };
    const bool expanded = m_state == State::expanded;
    const bool compact = m_state == State::compact;
    if (expanded)
        ensure(m_expandedView, m_content.expanded);
    if (compact) {
        ensure(m_leadingView, m_content.compactLeading);
        ensure(m_trailingView, m_content.compactTrailing);
    }
    const std::pair<QWidget*, bool> views[] = {
        {m_expandedView, expanded}, {m_leadingView, compact}, {m_trailingView, compact}};
    // Hidden first, so the keyboard never passes to a view that is going away.
    for (const auto& [view, shown] : views)
        if (view && !shown)
            view->hide();
    for (const auto& [view, shown] : views)
        if (view && shown)
            view->show();
}

QRect NotchWindowPresenter::geometryFor(State state, const ScreenInfo& screen) const
{
    // The panel hangs from the top of what the desktop's bars and docks leave free, so a bar
    // across the top of the screen never covers it.
    const QRect area = screen.usableArea();
    const int bar = barHeight(screen);
    int width = 0;
    int height = bar;
    if (state == State::expanded) {
        // Expanded width is the configured width cut to the work area, then to the view's hint
        // when the view sets the width: 640 configured, area 1920, hint 520 gives 520.
        width = std::min(CVSettings::effectivePanelWidth(screen), area.width());
        if (m_content.expandedSetsWidth && m_expandedView && m_expandedView->sizeHint().width() > 0)
            width = std::min(width, m_expandedView->sizeHint().width());
        const int wanted = m_expandedView ? std::max(m_expandedView->sizeHint().height(), 1) : 1;
        // A missing view or one with no height still gets one pixel below the bar; a tall one is
        // capped by `mostExpandedHeight`.
        height = bar + std::min(wanted, mostExpandedHeight(area));
    } else {
        // Compact width is the two views around the gap: hints 100 and 100 with no notch give 100
        // + 120 + 100 = 320. Negative hints count as 0.
        const int gap = screen.notchWidth > 0 ? screen.notchWidth : kVirtualGap;
        const int leading = m_leadingView ? std::max(m_leadingView->sizeHint().width(), 0) : 0;
        const int trailing = m_trailingView ? std::max(m_trailingView->sizeHint().width(), 0) : 0;
        width = std::min(leading + gap + trailing, area.width());
    }
    // Centred in the work area by integer halving: area x 0, width 1920, panel 320 puts x at 800.
    return QRect(area.x() + (area.width() - width) / 2, area.y(), width, height);
}

void NotchWindowPresenter::layoutViews()
{
    // Before the first `showState` there is no screen and so no bar height.
    if (!m_screen)
        return;
    // Laid out for the size the window is going to, so nothing reflows while it moves.
    const int bar = barHeight(*m_screen);
    const int width = m_target.width();
    if (m_expandedView && m_state == State::expanded) {
        // A view that sets the width covers the whole window, bar included; otherwise it starts
        // below the bar.
        if (m_content.expandedSetsWidth)
            m_expandedView->setGeometry(0, 0, width, m_target.height());
        else
            m_expandedView->setGeometry(0, bar, width, std::max(m_target.height() - bar, 0));
    }
    if (m_state != State::compact)
        return;
    if (m_leadingView)
        m_leadingView->setGeometry(0, 0, m_leadingView->sizeHint().width(), bar);
    if (m_trailingView) {
        const int trailing = m_trailingView->sizeHint().width();
        // The trailing view is pinned to the right edge of the target width.
        m_trailingView->setGeometry(width - trailing, 0, trailing, bar);
    }
}

void NotchWindowPresenter::moveTo(const QRect& target, const std::optional<AnimationSpec>& animation, bool hideAtEnd)
{
    if (!hideAtEnd)
        m_target = target;
    layoutViews();
    if (m_animation)
        m_animation->stop();
    auto finish = [this, target, hideAtEnd] {
        m_window->setGeometry(target);
        if (hideAtEnd)
            m_window->hide();
    };
    // No spec, or a spec lasting zero milliseconds or less, moves the window at once.
    if (!animation || animation->durationMs() <= 0) {
        finish();
        return;
    }
    m_animation = std::make_unique<QVariantAnimation>();
    animation->applyTo(*m_animation);
    m_animation->setStartValue(m_window->geometry());
    m_animation->setEndValue(target);
    // The window is the connections' context, so they end with the window.
    connect(m_animation.get(), &QVariantAnimation::valueChanged, m_window.get(), [this](const QVariant& value) {
        m_window->setGeometry(value.toRect());
    });
    connect(m_animation.get(), &QVariantAnimation::finished, m_window.get(), finish);
    m_animation->start();
}

bool NotchWindowPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // Only the views of the state shown now can resize the panel; hidden ones are ignored.
    const bool shownView = m_state == State::expanded
                               ? watched == m_expandedView
                               : (m_state == State::compact && (watched == m_leadingView || watched == m_trailingView));
    if (event->type() == QEvent::LayoutRequest && m_screen && shownView)
        moveTo(geometryFor(m_state, *m_screen), std::nullopt, false);
    // Events are never swallowed here; the base class decides.
    return NotchPresenter::eventFilter(watched, event);
}

void NotchWindowPresenter::setHovering(bool hovering)
{
    // Repeated enter or leave reports emit nothing.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    emit changed();
}

} // namespace corvelle
