/*
 * Maps each decision to and from its JSON text, and folds decisions into the three behaviors the
 * agent is told. decisionFromRaw and rawValue(CVDecision) are exact inverses over the five
 * decisions. readJson builds on decisionFromRaw and leaves `out` unchanged for a non-string or an
 * unknown text. toJson writes the text that rawValue gives.
 */
#include "core/protocol/CVDecision.h"

#include "core/base/Json.h"

namespace corvelle
{

std::optional<CVDecision> decisionFromRaw(std::string_view raw)
{
    if (raw == "allow")
        return CVDecision::allow;
    if (raw == "deny")
        return CVDecision::deny;
    if (raw == "ask")
        return CVDecision::ask;
    if (raw == "alwaysAllow")
        return CVDecision::alwaysAllow;
    if (raw == "bypass")
        return CVDecision::bypass;
    // Matching is exact and case-sensitive, so "Allow" or " allow" reads as no decision.
    return std::nullopt;
}

std::string_view rawValue(CVDecision decision)
{
    switch (decision) {
    case CVDecision::allow:
        return "allow";
    case CVDecision::deny:
        return "deny";
    case CVDecision::ask:
        return "ask";
    case CVDecision::alwaysAllow:
        return "alwaysAllow";
    case CVDecision::bypass:
        return "bypass";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "ask";
}

CVAgentBehavior agentBehavior(CVDecision decision)
{
    switch (decision) {
    case CVDecision::deny:
        return CVAgentBehavior::deny;
    case CVDecision::ask:
        return CVAgentBehavior::ask;
    // alwaysAllow and bypass land here, so the agent sees them as a plain allow.
    default:
        return CVAgentBehavior::allow;
    }
}

std::string_view rawValue(CVAgentBehavior behavior)
{
    switch (behavior) {
    case CVAgentBehavior::allow:
        return "allow";
    case CVAgentBehavior::deny:
        return "deny";
    case CVAgentBehavior::ask:
        return "ask";
    }
    // Only a value outside the three enumerators reaches this fallback.
    return "ask";
}

bool readJson(const Json& json, CVDecision& out)
{
    if (!json.is_string())
        return false;
    const auto decision = decisionFromRaw(json.get_ref<const std::string&>());
    if (!decision)
        return false;
    out = *decision;
    return true;
}

Json toJson(CVDecision decision)
{
    return std::string(rawValue(decision));
}

} // namespace corvelle
