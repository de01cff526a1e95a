#pragma once

#include "core/protocol/CVDecision.h"

#include <optional>
#include <string>

namespace corvelle
{

/// What the expanded panel tells the decision keys: which request's approval card is in front
/// now, and a way to hand that card a decision. A decision key acts only on the card the user
/// can see, so a page in front of the card (or another card) means no request is in front.
class FrontCard
{
public:
    virtual ~FrontCard() = default;

    /// The id of the request whose approval card is shown now; none when no approval card is.
    virtual std::optional<std::string> frontRequestID() const = 0;
    /// Hands `decision` to the shown approval card through its one-decision guard; false when no
    /// card is shown or the card refused it (decisions off, no such button, already decided).
    virtual bool takeDecision(CVDecision decision) = 0;
};

} // namespace corvelle
