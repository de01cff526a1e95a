#include "Catalog.h"

#include "app/kit/KitPreviews.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/UsageChipsPreviews.h"

namespace corvelle
{

void buildCatalog(PreviewRegistry& registry)
{
    registerKitPreviews(registry);
    registerUsageChipsPreviews(registry);
}

} // namespace corvelle
