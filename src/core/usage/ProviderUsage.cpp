#include "core/usage/ProviderUsage.h"

namespace corvelle
{

std::optional<ProviderUsage::Window> ProviderUsage::peak() const
{
    const Window* best = nullptr;
    for (const auto& window : windows) {
        // Strictly greater, so the first of several equal windows stays the peak.
        if (!best || window.usedPercentage > best->usedPercentage)
            best = &window;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

} // namespace corvelle
