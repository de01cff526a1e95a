#pragma once

#include "core/base/JsonFwd.h"
#include "core/base/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Parses JSON text without throwing; absent when it is not JSON.
std::optional<Json> parseJson(std::string_view text);

/// Parses JSON text a person wrote; when it is not JSON, says where in words a person finds it
/// by: "it is empty", or "not valid JSON at line L, column C" (both counted from 1, the column in
/// bytes). An object that holds one key twice is refused too, at the second one ("the key "k" is
/// repeated at line L, column C ..."): which of the two values the person meant is unknown.
Result<Json> parseJsonExplained(std::string_view text);

/// Compact one-line JSON; invalid UTF-8 inside strings is replaced by U+FFFD.
std::string dumpJson(const Json& value);

/// Compact JSON with every "/" written as "\/", for readers that rely on that escape.
std::string dumpJsonEscapingSlashes(const Json& value);

/// JSON text `json` with every hidden character (`isHiddenCharacter`) written as its "\uXXXX"
/// escape (a pair of them past U+FFFF): the same JSON value, but nothing in it is drawn as nothing
/// or reorders a line when a terminal prints it. Only strings hold such characters in JSON text,
/// and an escape is valid anywhere in a string. Bytes that are not UTF-8 stay as they are.
std::string escapingHiddenCharacters(std::string_view json);

// Strict readers. Each returns false when the JSON value has the wrong type; the caller
// then voids the whole record. Records provide `bool readJson(const Json&, Record&)` and
// `Json toJson(const Record&)` in namespace corvelle so the templates below find them.

bool readJson(const Json& json, std::string& out);
bool readJson(const Json& json, bool& out);
/// Whole numbers in the signed 64-bit range; a number with a fraction does not read.
bool readJson(const Json& json, std::int64_t& out);
/// Any finite number.
bool readJson(const Json& json, double& out);
/// Keeps the value as it is (free-form JSON).
bool readJson(const Json& json, Json& out);

template <typename T> bool readJson(const Json& json, std::vector<T>& out);
template <typename T> bool readJson(const Json& json, std::map<std::string, T>& out);

inline Json toJson(const std::string& value)
{
    return value;
}
inline Json toJson(bool value)
{
    return value;
}
inline Json toJson(std::int64_t value)
{
    return value;
}
inline Json toJson(double value)
{
    return value;
}
inline Json toJson(const Json& value)
{
    return value;
}
template <typename T> Json toJson(const std::vector<T>& values)
{
    Json array = Json::array();
    for (const auto& v : values)
        array.push_back(toJson(v));
    return array;
}
template <typename T> Json toJson(const std::map<std::string, T>& values)
{
    Json object = Json::object();
    for (const auto& [k, v] : values)
        object[k] = toJson(v);
    return object;
}

template <typename T> bool readJson(const Json& json, std::vector<T>& out)
{
    if (!json.is_array())
        return false;
    std::vector<T> result;
    result.reserve(json.size());
    for (const auto& element : json) {
        T value{};
        if (!readJson(element, value))
            return false;
        result.push_back(std::move(value));
    }
    out = std::move(result);
    return true;
}

template <typename T> bool readJson(const Json& json, std::map<std::string, T>& out)
{
    if (!json.is_object())
        return false;
    std::map<std::string, T> result;
    for (auto it = json.begin(); it != json.end(); ++it) {
        T value{};
        if (!readJson(it.value(), value))
            return false;
        result.emplace(it.key(), std::move(value));
    }
    out = std::move(result);
    return true;
}

/// Parses JSON text and reads it strictly as a `T`; absent when it is not JSON or does not read.
template <typename T> std::optional<T> parseJsonAs(std::string_view text)
{
    const auto json = parseJson(text);
    T out{};
    if (!json || !readJson(*json, out))
        return std::nullopt;
    return out;
}

/// Reads the fields of one JSON object: a required key must be present with the right type,
/// an optional key may be missing or null (both read as absent), unknown keys are ignored.
/// The first failure sticks; check `ok()` at the end.
class JsonObjectReader
{
public:
    explicit JsonObjectReader(const Json& json)
        : m_json(json)
        , m_ok(json.is_object())
    {
    }

    template <typename T> JsonObjectReader& required(const char* key, T& out)
    {
        if (!m_ok)
            return *this;
        auto it = m_json.find(key);
        if (it == m_json.end() || it->is_null() || !readJson(*it, out))
            m_ok = false;
        return *this;
    }

    template <typename T> JsonObjectReader& optional(const char* key, std::optional<T>& out)
    {
        if (!m_ok)
            return *this;
        auto it = m_json.find(key);
        if (it == m_json.end() || it->is_null()) {
            out.reset();
            return *this;
        }
        T value{};
        if (!readJson(*it, value)) {
            m_ok = false;
            return *this;
        }
        out = std::move(value);
        return *this;
    }

    bool ok() const
    {
        return m_ok;
    }

private:
    const Json& m_json;
    bool m_ok;
};

/// The value of `key` in `object` when `object` is an object holding that key.
const Json* member(const Json* object, std::string_view key);
inline const Json* member(const Json& object, std::string_view key)
{
    return member(&object, key);
}
/// The value of `key` when it is itself an object; null otherwise.
const Json* objectMember(const Json& object, std::string_view key);
/// The string value of `key`, absent when missing or not a string.
std::optional<std::string> stringMember(const Json* object, std::string_view key);
inline std::optional<std::string> stringMember(const Json& object, std::string_view key)
{
    return stringMember(&object, key);
}

/// Whether the value is an array of objects only (an empty array is one).
bool isArrayOfObjects(const Json& value);
/// Whether the value is an array of strings only (an empty array is one).
bool isArrayOfStrings(const Json& value);

/// Writes `key` only when the optional holds a value; absent values are left out, never null.
template <typename T> void putOptional(Json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = toJson(*value);
}

} // namespace corvelle
