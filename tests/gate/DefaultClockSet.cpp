// A scratch view that sets the clock of every gate without its own to one on which each wait is
// already over: must not build, and the layer check must name it.
#include "app/views/DecisionControls.h"

namespace corvelle
{

void scratchViewHurriesEveryGate()
{
    DecisionControls::setDefaultClock(GateClockPass{}, [at = 0.0]() mutable { return at += 1000; });
}

} // namespace corvelle
