// A scratch view that decides through the store's call without a ticket, by the card's own
// idiom (a QPointer to the store under another name) and with the call split over lines: must
// not build, and the layer check must name it.
#include "app/services/EventStore.h"

#include <QPointer>

namespace corvelle
{

void scratchViewAllowsDirectly(EventStore& ledger, const PendingApproval& approval)
{
    QPointer<EventStore> target(&ledger);
    target->resolve(approval, CVDecision::allow);
}

} // namespace corvelle
