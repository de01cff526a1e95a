#pragma once

#include <cstdint>
#include <optional>

namespace corvelle
{

/// Raises this process's soft limit on open descriptors to its hard limit. Every request
/// waiting for the user holds one descriptor, and the usual desktop soft limit of 1024 would
/// stop the socket server long before the machine runs short. Returns the soft limit now in
/// force, or absent when it cannot be read.
std::optional<std::uint64_t> raiseOpenFileLimit();

} // namespace corvelle
