#include "core/records/ContextWindow.h"

namespace corvelle
{

std::int64_t contextWindowPercent(std::int64_t tokens)
{
    constexpr std::int64_t kSmallWindow = 200'000;
    constexpr std::int64_t kLargeWindow = 1'000'000;
    const std::int64_t window = tokens <= kSmallWindow ? kSmallWindow : kLargeWindow;
    // tokens × 100 / window without forming a product that could overflow.
    return tokens / window * 100 + tokens % window * 100 / window;
}

} // namespace corvelle
