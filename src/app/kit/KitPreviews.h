#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the view kit's own sheets: every symbol with its name, the colour swatches, a text
/// sample per interface style and one per font design, and the shapes.
void registerKitPreviews(PreviewRegistry& registry);

} // namespace corvelle
