#pragma once

#include "core/protocol/CVInbound.h"

#include <cstddef>

namespace corvelle::LineBudget
{

/// The server reads a message line of at most this many bytes; longer lines are dropped whole.
inline constexpr std::size_t kLineLimit = 1000000;

/// Leaves a message whose line fits the server's limit as it is. Otherwise cuts every field that
/// can be long (texts on character boundaries; lists and maps by their last items) to one common
/// byte budget, the largest with which the line fits, so short fields stay whole, and names every
/// cut field in `cutFields`.
void fitLineLimit(CVInbound& message);

} // namespace corvelle::LineBudget
