#pragma once

#include "core/base/JsonFwd.h"

#include <optional>
#include <string_view>

namespace corvelle
{

/// What a socket message asks of the application.
enum class CVMessageType
{
    notify,
    request,
    control,
};

/// Exact, case-sensitive match of "notify", "request" or "control".
std::optional<CVMessageType> messageTypeFromRaw(std::string_view raw);
std::string_view rawValue(CVMessageType type);

bool readJson(const Json& json, CVMessageType& out);
Json toJson(CVMessageType type);

} // namespace corvelle
