#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the approval card (commands short, long and wide, a diff, a new file, a plan,
/// suggestions, questions, a queue), the question form and the Codex question card per step.
void registerDecisionPreviews(PreviewRegistry& registry);

} // namespace corvelle
