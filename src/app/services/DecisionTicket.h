#pragma once

#include "core/protocol/CVDecision.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

class DecisionSettle;

/// What one deciding control decides, exactly as it shows it: the requests it names and the
/// decision, or the question and option it answers. A control that only picks (an option of a
/// form of several questions) decides nothing by itself.
struct Decides
{
    enum class Kind
    {
        pick,
        /// One request, with `decision` and `permissions`.
        resolve,
        /// Allows exactly the requests in `ids`, the ones the control counted.
        approveRequests,
        /// One request, answered with what the user picked and typed.
        answer,
        /// The Codex question `ids[0]` at `step`, with `option` (one past the last: the typed text).
        codexAnswer,
    };

    Kind kind = Kind::pick;
    std::vector<std::string> ids;
    CVDecision decision = CVDecision::allow;
    std::optional<std::vector<std::string>> permissions;
    std::int64_t step = 0;
    std::int64_t option = 0;

    bool operator==(const Decides&) const = default;
};

/// A decision the decision gate let through: what a control decided once it had stood settled
/// on screen, taken by a click whose press and release fell on it, or by a key or an activation
/// without a pointer. Only the gate (`DecisionSettle`, through `DecisionControls`) makes one, and
/// the store's deciding calls for the views take nothing else, so no view decides around the
/// gate. It cannot be copied: the one taken is the one spent (moving hands it on).
class DecisionTicket
{
public:
    DecisionTicket(const DecisionTicket&) = delete;
    DecisionTicket& operator=(const DecisionTicket&) = delete;
    DecisionTicket(DecisionTicket&&) = default;
    DecisionTicket& operator=(DecisionTicket&&) = default;
    ~DecisionTicket() = default;

    const Decides& decides() const
    {
        return m_decides;
    }
    /// The card it came from, as its gate named it (its request, or its question and step).
    const std::string& card() const
    {
        return m_card;
    }
    /// What the user entered in the control's form: the answers of a question form, the typed
    /// text of a Codex question; empty for the other controls.
    const std::vector<std::string>& input() const
    {
        return m_input;
    }

private:
    friend class DecisionSettle;
    DecisionTicket(std::string card, Decides decides, std::vector<std::string> input)
        : m_card(std::move(card))
        , m_decides(std::move(decides))
        , m_input(std::move(input))
    {
    }

    std::string m_card;
    Decides m_decides;
    std::vector<std::string> m_input;
};

} // namespace corvelle
