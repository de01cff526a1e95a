// A scratch view that answers the open Codex question without its card's ticket, from a
// capture that renames the questions: must not build, and the layer check must name it.
#include "app/services/CodexQuestions.h"

namespace corvelle
{

void scratchViewAnswersCodex(CodexQuestions& questions, const CodexPendingQuestion& question)
{
    const auto send = [&asked = questions, &question] { asked.answer(question, 0, std::nullopt); };
    send();
}

} // namespace corvelle
