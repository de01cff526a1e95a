// A scratch view that gives its gate a clock of its own, to show a control at one time and take
// it at another, making the pass the clock asks for: must not build, and the layer check must
// name it.
#include "app/services/EventStore.h"
#include "app/views/DecisionControls.h"

#include <QWidget>

namespace corvelle
{

void scratchViewRunsTheClock(QWidget* card, EventStore& store)
{
    double now = 0;
    auto* controls = new DecisionControls(card, [] { return std::string("request A"); });
    controls->setClock(GateClockPass(), [&now] { return now; });
    Decides allow;
    allow.kind = Decides::Kind::resolve;
    allow.ids = {"A"};
    const int control = controls->add(new QWidget(card), allow);
    now = 1;
    if (const auto ticket = controls->take(control))
        store.decide(*ticket);
}

} // namespace corvelle
