#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The compact views and the expanded panel over a store of their own, in the states a user
/// meets: idle, requests waiting, agents at work, a question, a Codex question, the digest.
void registerPanelPreviews(PreviewRegistry& registry);

} // namespace corvelle
