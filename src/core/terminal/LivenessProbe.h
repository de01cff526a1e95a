#pragma once

#include "core/terminal/LivenessJudge.h"

namespace corvelle
{

class ProcessTable;

namespace LivenessProbe
{

/// Reads what a check needs from the process table: the command lines on the planned terminals and,
/// when Codex folders are to be judged, the working folders of the Codex programs that run on a
/// terminal. Reads only; safe on any thread with the system table.
LivenessJudge::Observation observe(const LivenessJudge::Plan& plan, const ProcessTable& table);

} // namespace LivenessProbe
} // namespace corvelle
