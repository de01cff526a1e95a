#pragma once

#include "app/services/DecisionTicket.h"

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// The one gate every deciding control of a card goes through: its buttons, suggestions and
/// "Approve all", a question form's rows, Answer and their keys, a Codex question's rows and
/// Send, the palette's approve-all row, the decision keys. A control decides only once it has
/// stood on screen unchanged for `kSettleSeconds`: the same card (request or question step) in
/// the same window place, the control in the same place, deciding the same thing (the same
/// requests, decision or option). A change to what a control decides restarts that control's
/// wait; a change to the card or its window restarts every control's. A click counts only when
/// its press and its release both fell on the same settled control with nothing changing in
/// between; a key or an activation without a pointer (accessibility, keyboard) counts once the
/// control is settled. What is let through comes back as a `DecisionTicket`, to
/// `DecisionControls` alone: the only thing the store's deciding calls for the views take. A
/// card that changes under the pointer (another request, a count going from 3 to 4, a note
/// pushing the buttons down, the panel growing or moving) would otherwise take a click the user
/// aimed at something else.
///
/// The card feeds it what it shows and the presses and releases, each with the time on one
/// monotonic clock in seconds; it decides nothing itself.
class DecisionSettle final
{
public:
    /// How long a control stands unchanged before it decides. At least as long as the longest
    /// entrance of a card (its fade and scale), so nothing decides before it is fully drawn;
    /// a test holds it to the panel's content animations.
    static constexpr double kSettleSeconds = 0.6;

    /// One deciding control as the card shows it now.
    struct Control
    {
        /// Where it lies on screen (any fixed list of numbers); empty while it is not shown.
        std::vector<int> place;
        Decides decides;
    };

    /// What the card shows now: which card (its request, or its question and step), where its
    /// window lies, and each control in a fixed order (its index names it in `press`,
    /// `release` and `activate`). What differs from what was shown restarts the waits it
    /// concerns and forgets a press made on the earlier picture. True when anything restarted.
    bool show(const std::string& card, const std::vector<int>& frame, const std::vector<Control>& controls, double now);
    /// Off screen: nothing settles until it is shown again.
    void hide();
    /// `control` alone went off screen: taken in as `show` would take the same picture with only
    /// that control gone, without a look over the others. True when it was shown.
    bool hideControl(int control, double now);

    /// Whether every shown control has stood unchanged long enough at `now`.
    bool settled(double now) const;
    /// Whether `control` is shown and has stood unchanged long enough at `now`.
    bool settled(int control, double now) const;
    /// How long `control` has stood unchanged at `now`; none while it is not shown.
    std::optional<double> stoodFor(int control, double now) const;
    /// When every shown control will have settled if nothing changes; none while off screen.
    std::optional<double> settlesAt() const;
    /// The next moment after `now` at which a shown control settles; none when all have.
    std::optional<double> nextSettle(double now) const;

    /// The pointer went down on `control`; remembered only on a settled control.
    void press(int control, double now);
    /// The pointer came up on `control`: true when that is a click to take, so when it went down
    /// on the same settled control with nothing changing since. Forgets the press.
    bool release(int control, double now);

private:
    // Only the card's gate hands out tickets: it reads the time from its own clock and tells
    // this what the card shows, so nothing else can show a control at one time and take it at
    // another.
    friend class DecisionControls;
    friend struct DecisionSettleForTests;

    /// `control` acts (its click, its key, an accessibility press): the decision it shows, when
    /// it is settled and decides something; `input` is what the user entered in its form.
    std::optional<DecisionTicket> activate(int control, double now, std::vector<std::string> input = {}) const;

    struct Shown
    {
        Control control;
        double since = 0;
    };
    std::optional<std::string> m_card;
    std::vector<int> m_frame;
    std::vector<Shown> m_controls;
    std::optional<int> m_pressed;
};

} // namespace corvelle
