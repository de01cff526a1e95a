#pragma once

#include "core/base/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvelle
{

/// One finished agent session as kept in the session archive. Dates are seconds since 1970.
struct ArchivedSession
{
    std::string sessionId;
    std::string source;
    std::optional<std::string> folder;
    std::optional<std::string> task;
    std::optional<std::string> host;
    double startedAt = 0;
    double endedAt = 0;
    std::int64_t tokensIn = 0;
    std::int64_t tokensOut = 0;

    bool operator==(const ArchivedSession&) const = default;
};

/// JSON keys equal the field names; dates are seconds since 2001; absent fields are left out.
bool readJson(const Json& json, ArchivedSession& out);
Json toJson(const ArchivedSession& session);

} // namespace corvelle
