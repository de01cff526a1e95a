#pragma once

#include "app/services/ControlRoad.h"

#include <optional>
#include <string>
#include <utility>

namespace corvelle
{

/// Lets a test stand in for a control request: the store's deciding calls without a ticket, as
/// `ControlHandler` and `ControlDesk` make them. Only tests and benchmarks include it.
struct ControlRoadForTests
{
    static ControlRoad road()
    {
        return ControlRoad();
    }
};

/// The pass of a control request, for a test.
inline ControlRoad testRoad()
{
    return ControlRoadForTests::road();
}

/// What the socket thread's desk records of a decision it took, as a test stands in for it.
inline DeskDecision deskDecision(std::string id, CVDecision decision)
{
    return DeskDecision{testRoad(), std::move(id), decision};
}

/// The id of the request the desk decided, if it decided one.
inline std::optional<std::string> decidedId(const std::optional<DeskDecision>& decided)
{
    if (!decided)
        return std::nullopt;
    return decided->id;
}

} // namespace corvelle
