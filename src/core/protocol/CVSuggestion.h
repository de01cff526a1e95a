#pragma once

#include "core/base/JsonFwd.h"

#include <string>

namespace corvelle
{

/// A permission update the agent offers with a request; `json` is the agent's object verbatim.
struct CVSuggestion
{
    std::string label;
    std::string json;

    bool operator==(const CVSuggestion&) const = default;
};

bool readJson(const Json& json, CVSuggestion& out);
Json toJson(const CVSuggestion& suggestion);

} // namespace corvelle
