#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers every subsystem's previews. Each subsystem with views adds one call here.
void buildCatalog(PreviewRegistry& registry);

} // namespace corvelle
