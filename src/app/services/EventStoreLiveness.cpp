#include "app/services/EventStore.h"

namespace corvelle
{

void EventStore::reapDead()
{
}

} // namespace corvelle
