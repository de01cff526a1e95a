#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvelle
{

/// Reads process group ids out of a process listing.
class ProcessGroup
{
public:
    /// The first line (blanks and tabs trimmed) that is a whole decimal number above 1; none otherwise.
    static std::optional<std::int32_t> foregroundPGID(std::string_view psOutput);
};

} // namespace corvelle
