#pragma once

#include <cstdint>
#include <string_view>

namespace corvelle::CVProtocol
{

/// Protocol version stamped into every message as `v`.
inline constexpr std::int64_t version = 1;
/// Build of the sending program, stamped as `hookVersion`; the application reinstalls the
/// hook program when an incoming message names another build.
/// The project version, set once in the top CMakeLists.txt.
inline constexpr std::string_view build = CORVELLE_VERSION;

} // namespace corvelle::CVProtocol
