#pragma once

#include "core/base/JsonFwd.h"

#include <optional>
#include <string_view>

namespace corvelle
{

/// A coarse grade of a tool call, in increasing order.
enum class Risk
{
    low,
    medium,
    high,
};

/// Exact, case-sensitive match of "low", "medium" or "high".
std::optional<Risk> riskFromRaw(std::string_view raw);
std::string_view rawValue(Risk risk);

bool readJson(const Json& json, Risk& out);
Json toJson(Risk risk);

} // namespace corvelle
