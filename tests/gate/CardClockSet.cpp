// A scratch view that gives an approval card a clock on which its wait is always over, through
// the card's own forwarder and a pass made from braces: must not build, and the layer check must
// name it.
#include "app/views/ApprovalCard.h"

namespace corvelle
{

void scratchViewHurriesTheCard(ApprovalCard& shown)
{
    shown.setClock({}, [at = 0.0]() mutable { return at += 1000; });
}

} // namespace corvelle
