#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// When a decision card takes a click or a key: only once it has stood on screen unchanged, the
/// same request with its controls in the same places, for `kSettleSeconds`, and for a click only
/// when the press and the release both fell on the same control with nothing changing between
/// them. A card that changes under the pointer (another request, a note pushing the buttons down,
/// the panel growing or moving) would otherwise take a click the user aimed at something else.
///
/// The card feeds it what it shows and the pointer's presses and releases, each with the time on
/// one monotonic clock in seconds; it decides nothing itself.
class DecisionSettle final
{
public:
    /// How long a card stands unchanged before a click or a key decides on it.
    static constexpr double kSettleSeconds = 0.5;

    /// What the card shows now: its request and where its controls lie on screen, in any fixed
    /// order of numbers. Anything different from what was shown restarts the wait and forgets a
    /// press made on the earlier picture.
    void show(const std::string& requestId, const std::vector<int>& layout, double now);
    /// Off screen: nothing settles until it is shown again.
    void hide();

    /// Whether the card has stood unchanged long enough at `now`.
    bool settled(double now) const;
    /// When the card will have settled if nothing changes; none while it is not shown.
    std::optional<double> settlesAt() const;

    /// The pointer went down on `control`; remembered only on a settled card.
    void press(int control, double now);
    /// The pointer came up on `control`: true when that is a click to take, so when it went down
    /// on the same control of the same picture and the card is settled. Forgets the press.
    bool release(int control, double now);
    /// A decision key for `requestId`: true when the card shows that request and is settled.
    bool key(const std::string& requestId, double now) const;

private:
    struct Shown
    {
        std::string requestId;
        std::vector<int> layout;
        double since = 0;
    };
    std::optional<Shown> m_shown;
    std::optional<int> m_pressed;
};

} // namespace corvelle
