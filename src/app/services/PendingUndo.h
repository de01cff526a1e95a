#pragma once

#include "app/services/PendingApproval.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVDecision.h"

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// A decision held back for the undo window: the request it answers, the answer, and the timer
/// that sends it when the window ends.
struct PendingUndo
{
    PendingApproval approval;
    CVDecision decision = CVDecision::allow;
    std::optional<std::vector<std::string>> permissions;
    TaskHandle task;
};

} // namespace corvelle
