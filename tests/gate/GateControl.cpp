// A view that decides as every view must: through its card's gate, whose ticket is the only
// thing the store's and the Codex questions' deciding calls take from a view. Must build; the
// roads around the gate beside it must not.
#include "app/services/CodexQuestions.h"
#include "app/services/EventStore.h"
#include "app/views/DecisionControls.h"

#include <QPointer>
#include <QWidget>

#include <utility>

namespace corvelle
{

void scratchViewDecides(QWidget* card, EventStore& store, CodexQuestions& questions)
{
    auto* gate = new DecisionControls(card, [] { return std::string("request A"); });
    Decides allow;
    allow.kind = Decides::Kind::resolve;
    allow.ids = {"A"};
    const int control = gate->add(new QWidget(card), allow);
    QPointer<EventStore> target(&store);
    if (auto ticket = gate->take(control)) {
        DecisionTicket spent = std::move(*ticket);
        target->decide(spent);
        questions.answer(spent);
    }
}

} // namespace corvelle
