/*
 * Maps each of the three message types to and from its wire string and JSON. Reading a string that
 * is not one of the three fails and leaves the output untouched.
 */
#include "core/protocol/CVMessageType.h"

#include "core/base/Json.h"

namespace corvelle
{

std::optional<CVMessageType> messageTypeFromRaw(std::string_view raw)
{
    if (raw == "notify")
        return CVMessageType::notify;
    if (raw == "request")
        return CVMessageType::request;
    if (raw == "control")
        return CVMessageType::control;
    return std::nullopt;
}

std::string_view rawValue(CVMessageType type)
{
    switch (type) {
    case CVMessageType::notify:
        return "notify";
    case CVMessageType::request:
        return "request";
    case CVMessageType::control:
        return "control";
    }
    // Reached only when the value is none of the enumerators, such as one cast from an integer; it
    // is then written as "notify".
    return "notify";
}

bool readJson(const Json& json, CVMessageType& out)
{
    if (!json.is_string())
        return false;
    const auto type = messageTypeFromRaw(json.get_ref<const std::string&>());
    if (!type)
        return false;
    out = *type;
    return true;
}

Json toJson(CVMessageType type)
{
    return std::string(rawValue(type));
}

} // namespace corvelle
