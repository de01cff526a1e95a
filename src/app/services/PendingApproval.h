#pragma once

#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"

#include <functional>
#include <string>

namespace corvelle
{

/// One permission request waiting for an answer. `reply` belongs to the socket connection that
/// made the request and must be called at most once.
struct PendingApproval
{
    std::string id;
    /// The request as it arrived, `cutFields` included: the card says when the text was cut.
    CVInbound inbound;
    std::function<void(const CVReply&)> reply;
    double createdAt = 0;
};

} // namespace corvelle
