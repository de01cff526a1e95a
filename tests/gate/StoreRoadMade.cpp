// A scratch view that makes the control roads' pass itself, through a reference to the store
// under another name: must not build, and the layer check must name it.
#include "app/services/EventStore.h"

namespace corvelle
{

void scratchViewApprovesAll(EventStore& model)
{
    EventStore& book = model;
    book.approveRequests(ControlRoad(), {"A", "B"});
}

} // namespace corvelle
