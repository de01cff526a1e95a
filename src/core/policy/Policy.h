#pragma once

#include "core/base/JsonFwd.h"

#include <string>

namespace corvelle
{

/// Marks the folders under a path prefix as stricter than the rest: under it the safe list,
/// entering session bypass and writing always-allow rules can each be switched off.
struct Policy
{
    /// Folder prefix as the user wrote it; every "~" stands for the home folder.
    std::string prefix;
    /// The safe list may approve requests from folders under the prefix.
    bool safeList = true;
    /// A "bypass" decision also puts the session into session bypass.
    bool bypass = true;
    /// An "alwaysAllow" decision also writes a rule into the agent's settings.
    bool alwaysAllow = true;

    bool operator==(const Policy&) const = default;
};

/// All four keys are required with their JSON types; other keys are ignored.
bool readJson(const Json& json, Policy& out);
Json toJson(const Policy& policy);

} // namespace corvelle
