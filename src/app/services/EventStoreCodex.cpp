#include "app/services/EventStore.h"

namespace corvelle
{

void EventStore::pollCodexActivity()
{
}

void EventStore::pollCodexQuestions()
{
}

void EventStore::pollTitles()
{
}

} // namespace corvelle
