#include "core/base/Json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvelle
{

std::optional<Json> parseJson(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string dumpJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpJsonEscapingSlashes(const Json& value)
{
    const std::string plain = dumpJson(value);
    std::string out;
    out.reserve(plain.size() + 8);
    // A "/" never needs escaping in JSON, so every "/" in the output is data and "\/" is safe.
    for (char c : plain) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

bool readJson(const Json& json, std::string& out)
{
    if (!json.is_string())
        return false;
    out = json.get_ref<const std::string&>();
    return true;
}

bool readJson(const Json& json, bool& out)
{
    if (!json.is_boolean())
        return false;
    out = json.get<bool>();
    return true;
}

bool readJson(const Json& json, std::int64_t& out)
{
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        out = json.get<std::int64_t>();
        return true;
    }
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    if (json.is_number_float()) {
        const double value = json.get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(value) || std::trunc(value) != value || value < -9223372036854775808.0
            || value >= 9223372036854775808.0)
            return false;
        out = static_cast<std::int64_t>(value);
        return true;
    }
    return false;
}

bool readJson(const Json& json, double& out)
{
    if (!json.is_number())
        return false;
    const double value = json.get<double>();
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool readJson(const Json& json, Json& out)
{
    out = json;
    return true;
}

const Json* member(const Json* object, std::string_view key)
{
    if (!object || !object->is_object())
        return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

std::optional<std::string> stringMember(const Json* object, std::string_view key)
{
    const Json* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

const Json* objectMember(const Json& object, std::string_view key)
{
    const Json* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

bool isArrayOfObjects(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

bool isArrayOfStrings(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
}

} // namespace corvelle
