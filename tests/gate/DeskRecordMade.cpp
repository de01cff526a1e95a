// A scratch view that records a decision as if the socket thread's desk had taken it: must not
// build, and the layer check must name it.
#include "app/services/EventStore.h"

namespace corvelle
{

void scratchViewRecords(EventStore& store)
{
    store.recordDecided(DeskDecision{{}, "A", CVDecision::allow});
}

} // namespace corvelle
