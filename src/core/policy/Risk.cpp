/*
 * Converts Risk to and from its lowercase text, which is also its JSON form.
 */
#include "core/policy/Risk.h"

#include "core/base/Json.h"

namespace corvelle
{

std::optional<Risk> riskFromRaw(std::string_view raw)
{
    // Matching goes through rawValue, so each grade's spelling is written only in the switch
    // below.
    for (Risk risk : {Risk::low, Risk::medium, Risk::high}) {
        if (raw == rawValue(risk))
            return risk;
    }
    return std::nullopt;
}

std::string_view rawValue(Risk risk)
{
    switch (risk) {
    case Risk::low:
        return "low";
    case Risk::medium:
        return "medium";
    case Risk::high:
        return "high";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return "low";
}

bool readJson(const Json& json, Risk& out)
{
    // Non-text JSON or unmatched text such as "High" fails and leaves `out` unchanged.
    if (!json.is_string())
        return false;
    const auto risk = riskFromRaw(json.get_ref<const std::string&>());
    if (!risk)
        return false;
    out = *risk;
    return true;
}

Json toJson(Risk risk)
{
    return std::string(rawValue(risk));
}

} // namespace corvelle
