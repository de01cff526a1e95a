#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the shared controls (under each interface style and at the largest text scale) and
/// a link-chip row with chips and a thumbnail.
void registerControlPreviews(PreviewRegistry& registry);

} // namespace corvelle
