#pragma once

#include "core/base/JsonFwd.h"

#include <optional>
#include <string_view>

namespace corvelle
{

/// The user's decision on a permission request, in declaration order.
enum class CVDecision
{
    allow,
    deny,
    ask,
    alwaysAllow,
    bypass,
};

/// What the agent itself is told: every kind of approval is a plain allow.
enum class CVAgentBehavior
{
    allow,
    deny,
    ask,
};

std::optional<CVDecision> decisionFromRaw(std::string_view raw);
std::string_view rawValue(CVDecision decision);
CVAgentBehavior agentBehavior(CVDecision decision);
std::string_view rawValue(CVAgentBehavior behavior);

bool readJson(const Json& json, CVDecision& out);
Json toJson(CVDecision decision);

} // namespace corvelle
