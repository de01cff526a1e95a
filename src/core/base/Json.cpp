#include "core/base/Json.h"

#include "core/base/VisibleText.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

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

// Reads through every value and stops at the first error; the walks below change only what they
// look for.
struct AcceptingSax : nlohmann::json_sax<Json>
{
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }
};

// Accepts every value and remembers where the text stops being JSON.
struct ErrorPosition final : AcceptingSax
{
    std::optional<std::size_t> at;

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        at = position;
        return false;
    }
};

// Walks the text as the parser reads it, holding the keys of every object still open, and stops at
// the first key an object already holds. Knows how far the parser has read through `read`, which
// the iterator below keeps up to date.
struct RepeatedKey final : AcceptingSax
{
    const char* const* read = nullptr;
    std::vector<std::set<std::string>> open;
    std::optional<std::string> repeated;
    // Just past the repeated key's closing quote.
    const char* after = nullptr;

    bool start_object(std::size_t) override
    {
        open.emplace_back();
        return true;
    }
    bool key(string_t& name) override
    {
        if (open.back().insert(name).second)
            return true;
        repeated = name;
        after = *read;
        return false;
    }
    bool end_object() override
    {
        open.pop_back();
        return true;
    }
};

// A plain pointer over the text that tells `RepeatedKey` how far the parser has read.
struct ReadingPointer
{
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at;
    const char** read;

    reference operator*() const
    {
        return *at;
    }
    ReadingPointer& operator++()
    {
        *read = ++at;
        return *this;
    }
    ReadingPointer operator++(int)
    {
        ReadingPointer before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ReadingPointer& other) const
    {
        return at == other.at;
    }
};

// "line L, column C" of a byte offset, both counted from 1, the column in bytes.
std::string lineAndColumn(std::string_view text, std::size_t offset)
{
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t column =
        1 + (lineStart == std::string_view::npos ? before.size() : before.size() - lineStart - 1);
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Where the first key repeated inside one object starts, in words; none when no key repeats.
// A reader keeps one of the two values and drops the other in silence, so a person's file with
// both must be refused: which one the person meant is unknown.
std::optional<std::string> repeatedKeyProblem(std::string_view text)
{
    const char* read = text.data();
    RepeatedKey walk;
    walk.read = &read;
    (void)Json::sax_parse(ReadingPointer{text.data(), &read}, ReadingPointer{text.data() + text.size(), &read}, &walk);
    if (!walk.repeated)
        return std::nullopt;
    // Back from the closing quote to the opening one: the first quote not escaped by a backslash.
    std::size_t start = static_cast<std::size_t>(walk.after - text.data()) - 1;
    while (start > 0) {
        --start;
        if (text[start] != '"')
            continue;
        std::size_t slashes = 0;
        while (start > slashes && text[start - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            break;
    }
    return "the key " + dumpJson(Json(*walk.repeated)) + " is repeated at " + lineAndColumn(text, start)
           + " (only one value can count)";
}

} // namespace

Result<Json> parseJsonExplained(std::string_view text)
{
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Error{0, "it is empty"};
    if (auto parsed = parseJson(text)) {
        if (auto repeated = repeatedKeyProblem(text))
            return Error{0, std::move(*repeated)};
        return std::move(*parsed);
    }
    ErrorPosition sax;
    (void)Json::sax_parse(text.begin(), text.end(), &sax);
    // The position counts the bytes read, the offending one included.
    const std::size_t offset = std::clamp<std::size_t>(sax.at.value_or(text.size()), 1, text.size() + 1) - 1;
    return Error{0, "not valid JSON at " + lineAndColumn(text, offset)};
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
