#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The usage chips' preview states: one provider, two providers, each colour band, reset times.
void registerUsageChipsPreviews(PreviewRegistry& registry);

} // namespace corvelle
