#pragma once

#include "app/views/DecisionSettle.h"
#include "app/views/GateClockPass.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

/// Lets the gate's own tests take a ticket from `DecisionSettle` at a time they choose, as
/// `DecisionControls` does from its clock. Only tests include it.
struct DecisionSettleForTests
{
    static std::optional<DecisionTicket>
    activate(const DecisionSettle& settle, int control, double now, std::vector<std::string> input = {})
    {
        return settle.activate(control, now, std::move(input));
    }
};

/// Lets a test give a decision gate, or a card through its gate, a clock it runs itself, as the
/// previews do. Only tests include it.
struct GateClockForTests
{
    static GateClockPass pass()
    {
        return GateClockPass();
    }
};

/// The pass a gate's clock asks for, for a test.
inline GateClockPass testClockPass()
{
    return GateClockForTests::pass();
}

} // namespace corvelle
