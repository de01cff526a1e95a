#pragma once

#include <utility>

namespace corvelle
{

/// Stores `value` in `field` and says whether that changed it, so a setter announces only real
/// changes.
template <typename T> bool assignChanged(T& field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace corvelle
