/*
 * Tracks, for each deciding control of a card, the time it last changed, and lets presses,
 * releases and activations through only once it has stood unchanged for `kSettleSeconds`. `show`
 * compares the new picture with the stored one: a different card, frame or control count restarts
 * every wait, otherwise only controls whose place or decision differ restart. `hideControl` blanks
 * one control's place, and `hide` drops the card so nothing settles. `settled`, `stoodFor`,
 * `settlesAt` and `nextSettle` read the stored start times. `press`, `release` and `activate`
 * consult `settled` for the control index they are given.
 */
#include "app/views/DecisionSettle.h"

#include <algorithm>

namespace corvelle
{
namespace
{

// Whether a control shown since `since` has stood long enough at `now`. Times are sums of
// seconds on one clock: a wait that ends exactly at `now` counts as ended, whichever way the
// sums were rounded.
bool waited(double since, double now)
{
    // The slack only absorbs rounding: a gap that should be exactly 0.6 but subtracts to a hair
    // below still passes, while a gap of 0.59 does not.
    return now - since >= DecisionSettle::kSettleSeconds - 1e-9;
}

} // namespace

bool DecisionSettle::show(const std::string& card,
                          const std::vector<int>& frame,
                          const std::vector<Control>& controls,
                          double now)
{
    // A different control count is handled like a new card because the loop below pairs controls
    // by index, and with another count an index would name another control.
    if (m_card != card || m_frame != frame || m_controls.size() != controls.size()) {
        // Another card, or the window moved: every control waits again.
        m_card = card;
        m_frame = frame;
        m_controls.clear();
        for (const Control& control : controls)
            m_controls.push_back({control, now});
        // Indices now name controls of a new picture, so a press held from the old one must not
        // complete a click.
        m_pressed.reset();
        return true;
    }
    bool changed = false;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        Shown& shown = m_controls[i];
        // Only place and decision are compared. A control that stays hidden (empty place both
        // times) keeps its old start time.
        if (shown.control.place == controls[i].place && shown.control.decides == controls[i].decides)
            continue;
        shown = {controls[i], now};
        changed = true;
        // A press on a control that changed since is no click on it.
        if (m_pressed == int(i))
            m_pressed.reset();
    }
    return changed;
}

void DecisionSettle::hide()
{
    m_card.reset();
    m_frame.clear();
    m_controls.clear();
    m_pressed.reset();
}

bool DecisionSettle::hideControl(int control, double now)
{
    if (!m_card || control < 0 || control >= int(m_controls.size()))
        return false;
    Shown& shown = m_controls[std::size_t(control)];
    // Hiding an already hidden control restarts nothing and keeps its start time, so repeated
    // calls are harmless.
    if (shown.control.place.empty())
        return false;
    shown.control.place.clear();
    // Records the change time as `show` would for a changed control, although hidden controls are
    // skipped by every reader until their place is set again.
    shown.since = now;
    if (m_pressed == control)
        m_pressed.reset();
    return true;
}

bool DecisionSettle::settled(double now) const
{
    if (!m_card)
        return false;
    return std::all_of(m_controls.begin(), m_controls.end(), [now](const Shown& shown) {
        // Hidden controls do not hold the card back. With no controls at all, `all_of` yields
        // true, so a shown card without controls counts as settled.
        return shown.control.place.empty() || waited(shown.since, now);
    });
}

bool DecisionSettle::settled(int control, double now) const
{
    if (!m_card || control < 0 || control >= int(m_controls.size()))
        return false;
    const Shown& shown = m_controls[std::size_t(control)];
    return !shown.control.place.empty() && waited(shown.since, now);
}

std::optional<double> DecisionSettle::stoodFor(int control, double now) const
{
    if (!m_card || control < 0 || control >= int(m_controls.size()))
        return std::nullopt;
    const Shown& shown = m_controls[std::size_t(control)];
    if (shown.control.place.empty())
        return std::nullopt;
    return now - shown.since;
}

std::optional<double> DecisionSettle::settlesAt() const
{
    if (!m_card)
        return std::nullopt;
    double at = 0;
    bool any = false;
    for (const Shown& shown : m_controls) {
        if (shown.control.place.empty())
            continue;
        // Takes the latest end among shown controls. For example, controls shown at 1.0 and 1.3
        // give 1.9.
        at = any ? std::max(at, shown.since + kSettleSeconds) : shown.since + kSettleSeconds;
        any = true;
    }
    // A shown card whose controls are all hidden has no settle time.
    if (!any)
        return std::nullopt;
    return at;
}

std::optional<double> DecisionSettle::nextSettle(double now) const
{
    std::optional<double> next;
    if (!m_card)
        return next;
    for (const Shown& shown : m_controls) {
        const double at = shown.since + kSettleSeconds;
        // Skips controls already past their wait by the same slack as `settled`, so the result is
        // always a wait still running at `now`.
        if (shown.control.place.empty() || waited(shown.since, now))
            continue;
        if (!next || at < *next)
            next = at;
    }
    return next;
}

void DecisionSettle::press(int control, double now)
{
    // A press on an unsettled control clears any earlier press, so a later release cannot pair
    // with a stale one.
    if (settled(control, now))
        m_pressed = control;
    else
        m_pressed.reset();
}

bool DecisionSettle::release(int control, double now)
{
    const bool same = m_pressed == control;
    // The press is dropped before the check, so a second release without a new press never counts
    // as a click.
    m_pressed.reset();
    return same && settled(control, now);
}

std::optional<DecisionTicket> DecisionSettle::activate(int control, double now, std::vector<std::string> input) const
{
    if (!settled(control, now))
        return std::nullopt;
    const Decides& decides = m_controls[std::size_t(control)].control.decides;
    // A pick control yields no ticket even when settled.
    if (decides.kind == Decides::Kind::pick)
        return std::nullopt;
    return DecisionTicket(*m_card, decides, std::move(input));
}

} // namespace corvelle
