#include "core/base/Json.h"

#include "core/base/VisibleText.h"

#include <utf8proc.h>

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

namespace
{

// Accepts every value and remembers where the text stops being JSON.
struct ErrorPosition final : nlohmann::json_sax<Json>
{
    std::optional<std::size_t> at;

    bool null() override
    {
        return true;
    }
    bool boolean(bool) override
    {
        return true;
    }
    bool number_integer(number_integer_t) override
    {
        return true;
    }
    bool number_unsigned(number_unsigned_t) override
    {
        return true;
    }
    bool number_float(number_float_t, const string_t&) override
    {
        return true;
    }
    bool string(string_t&) override
    {
        return true;
    }
    bool binary(binary_t&) override
    {
        return true;
    }
    bool start_object(std::size_t) override
    {
        return true;
    }
    bool key(string_t&) override
    {
        return true;
    }
    bool end_object() override
    {
        return true;
    }
    bool start_array(std::size_t) override
    {
        return true;
    }
    bool end_array() override
    {
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        at = position;
        return false;
    }
};

} // namespace

Result<Json> parseJsonExplained(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Error{0, "it is empty"};
    if (auto parsed = parseJson(text))
        return std::move(*parsed);
    ErrorPosition sax;
    (void)Json::sax_parse(text.begin(), text.end(), &sax);
    // The position counts the bytes read, the offending one included.
    const std::size_t offset = std::clamp<std::size_t>(sax.at.value_or(text.size()), 1, text.size() + 1) - 1;
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column =
        1 + (lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1);
    return Error{0, "not valid JSON at line " + std::to_string(line) + ", column " + std::to_string(column)};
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

std::string escapingHiddenCharacters(std::string_view json)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escape = [](std::string& out, unsigned unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += kHex[(unit >> shift) & 0xF];
    };
    std::string out;
    out.reserve(json.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(json.data());
    for (std::size_t at = 0; at < json.size();) {
        utf8proc_int32_t cp = 0;
        const auto length = utf8proc_iterate(bytes + at, utf8proc_ssize_t(json.size() - at), &cp);
        if (length <= 0 || cp < 0) {
            out += json[at++];
            continue;
        }
        if (!isHiddenCharacter(char32_t(cp))) {
            out.append(json.substr(at, std::size_t(length)));
        } else if (cp > 0xFFFF) {
            const unsigned rest = unsigned(cp) - 0x10000;
            escape(out, 0xD800 + (rest >> 10));
            escape(out, 0xDC00 + (rest & 0x3FF));
        } else {
            escape(out, unsigned(cp));
        }
        at += std::size_t(length);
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
