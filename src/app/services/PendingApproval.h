#pragma once

#include "app/services/DecisionClaim.h"
#include "core/policy/Risk.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// One permission request waiting for an answer. `reply` belongs to the socket connection that
/// made the request and must be called at most once.
struct PendingApproval
{
    std::string id;
    /// The request as it arrived, `cutFields` included: the card says when the text was cut.
    /// Once queued, each text longer than any view shows keeps only its shown start (named in
    /// `shortened`), so that every copy, card and listing after intake costs at most that bound.
    CVInbound inbound;
    std::function<void(const CVReply&)> reply;
    double createdAt = 0;
    /// The grade of the whole request, taken once as it arrived: a danger past the shown start
    /// still counts. Absent for a request that never went through intake.
    std::optional<Risk> risk{};
    /// The JSON names of the fields the store cut to their shown start after deciding on the
    /// whole text (see `cutToShown`).
    std::vector<std::string> shortened{};
    /// Who decides it: made when the request joins the queue, shared by every copy of it there
    /// and by the control desk's entry (see `DecisionClaim`).
    std::shared_ptr<DecisionClaim> claim{};

    bool wasShortened(std::string_view field) const
    {
        return std::find(shortened.begin(), shortened.end(), field) != shortened.end();
    }
};

} // namespace corvelle
