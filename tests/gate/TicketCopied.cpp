// A scratch view that keeps a copy of a ticket its gate let through, to spend it twice: must
// not build.
#include "app/services/EventStore.h"
#include "app/views/DecisionControls.h"

namespace corvelle
{

void scratchViewSpendsItTwice(DecisionControls& gate, EventStore& store)
{
    if (const auto ticket = gate.take(0)) {
        const DecisionTicket copy = *ticket;
        store.decide(*ticket);
        store.decide(copy);
    }
}

} // namespace corvelle
