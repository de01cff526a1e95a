#pragma once

#include "core/protocol/CVDecision.h"

#include <string>

namespace corvelle
{

class ControlDesk;
class ControlHandler;
class EventStore;
struct ControlRoadForTests;

/// The pass the deciding calls without a ticket ask for: `EventStore::resolve`, `answer`,
/// `approveAll`, `approveRequests`, `recordDecided` and `CodexQuestions::answer` of a question.
/// Only the roads whose client names what it decides can make one: the control requests
/// (`ControlHandler`, for `corvelle approve` and the like) and the socket thread's desk
/// (`ControlDesk`), plus the store itself, whose ticket call goes on through them. A view has no
/// way to make one, so a view that decides without the decision gate's `DecisionTicket` does
/// not build. Tests get one from `tests/support/ControlRoadForTests.h`, which no source of the
/// application may name (scripts/check-layers.sh).
class ControlRoad final
{
private:
    friend class ControlDesk;
    friend class ControlHandler;
    friend class EventStore;
    friend struct ControlRoadForTests;
    ControlRoad() = default;
};

/// A plain approve or deny that the socket thread's desk took and answered
/// (`ControlDesk::decide`), for the store to record: made only with the desk's pass.
struct DeskDecision
{
    ControlRoad road;
    std::string id;
    CVDecision decision = CVDecision::allow;
};

} // namespace corvelle
