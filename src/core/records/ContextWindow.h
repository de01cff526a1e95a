#pragma once

#include <cstdint>

namespace corvelle
{

/// How full an agent's context window is, in whole percent rounded down: up to 200,000 tokens
/// the window is taken to be 200,000, above that 1,000,000. Not capped, so a count past the
/// window reads over 100; never overflows.
std::int64_t contextWindowPercent(std::int64_t tokens);

} // namespace corvelle
