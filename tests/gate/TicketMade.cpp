// A scratch view that writes its own ticket: must not build.
#include "app/services/EventStore.h"

namespace corvelle
{

void scratchViewForgesATicket(EventStore& store)
{
    Decides allow;
    allow.kind = Decides::Kind::resolve;
    allow.ids = {"A"};
    store.decide(DecisionTicket("request A", allow, {}));
}

} // namespace corvelle
