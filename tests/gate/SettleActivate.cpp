// A scratch view that builds its own settle wait, shows a control at time 0 and takes it at
// time 1: must not build (only the card's gate takes a ticket from the wait).
#include "app/views/DecisionSettle.h"

namespace corvelle
{

bool scratchViewSkipsTheWait()
{
    DecisionSettle settle;
    Decides allow;
    allow.kind = Decides::Kind::resolve;
    allow.ids = {"A"};
    settle.show("request A", {0, 0, 10, 10}, {{{1, 1, 5, 5}, allow}}, 0);
    return settle.activate(0, 1).has_value();
}

} // namespace corvelle
