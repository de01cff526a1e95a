/*
 * Converts a Policy to and from the JSON object that "policies.json" keeps for each entry.
 */
#include "core/policy/Policy.h"

#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, Policy& out)
{
    // The keys fill a local Policy, so `out` keeps its earlier value whenever any key is missing
    // or mistyped.
    Policy policy;
    JsonObjectReader reader(json);
    reader.required("prefix", policy.prefix)
        .required("safeList", policy.safeList)
        .required("bypass", policy.bypass)
        .required("alwaysAllow", policy.alwaysAllow);
    if (!reader.ok())
        return false;
    out = std::move(policy);
    return true;
}

Json toJson(const Policy& policy)
{
    return Json{
        {"prefix", policy.prefix},
        {"safeList", policy.safeList},
        {"bypass", policy.bypass},
        {"alwaysAllow", policy.alwaysAllow},
    };
}

} // namespace corvelle
