// A scratch view that makes the pass from braces, answering a question without its form's
// ticket: must not build, and the layer check must name it.
#include "app/services/EventStore.h"

namespace corvelle
{

void scratchViewAnswers(EventStore* model, const PendingApproval& approval)
{
    auto* book = model;
    book->answer({}, approval, {"yes"});
}

} // namespace corvelle
