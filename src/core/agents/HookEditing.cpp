#include "core/agents/HookEditing.h"

#include <algorithm>

namespace corvelle::HookEditing
{

void addOnce(std::vector<std::string>& list, const std::string& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isOurs(const Json& value)
{
    return value.is_string() && contains(value.get_ref<const std::string&>(), marker);
}

bool isArrayOfObjects(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_object(); });
}

bool isArrayOfStrings(const Json& value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); });
}

const Json& memberOrNull(const Json& object, const char* key)
{
    static const Json null;
    if (!object.is_object())
        return null;
    auto it = object.find(key);
    return it == object.end() ? null : *it;
}

Json withHooks(const Json& configuration, Json kept)
{
    Json result = configuration;
    if (kept.empty())
        result.erase("hooks");
    else
        result["hooks"] = std::move(kept);
    return result;
}

} // namespace corvelle::HookEditing
