#include "app/services/EventStore.h"

namespace corvelle
{

void EventStore::checkEscalation()
{
}

} // namespace corvelle
