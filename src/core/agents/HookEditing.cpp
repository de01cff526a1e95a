/*
 * Shared helpers of the agent configuration editors: text and list tests, the check for our
 * marker, and rewrites of the "hooks" object. Each rewrite returns new JSON and leaves its input
 * alone. `withEntriesKept` filters entries, `withEntriesAdded` appends them and `forEachEventList`
 * only reads. An editor removes its old entries with the first before adding fresh ones with the
 * second.
 */
#include "core/agents/HookEditing.h"

#include <algorithm>

namespace corvelle::HookEditing
{

void addOnce(std::vector<std::string>& list, const std::string& value)
{
    // A linear search keeps first-seen order and no duplicates, at a cost that grows with the
    // list.
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first so `substr` never starts past the end; an empty suffix always
    // matches.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isOurs(const Json& value)
{
    // Only strings count, and the marker may stand anywhere in them, e.g. inside a full command
    // path with arguments; null, numbers and objects never count.
    return value.is_string() && contains(value.get_ref<const std::string&>(), marker);
}

const Json& memberOrNull(const Json& object, const char* key)
{
    // The function-local static outlives the call, so a missing key can be returned by reference
    // just like a found member.
    static const Json null;
    const Json* value = member(object, key);
    return value ? *value : null;
}

Json withHooks(const Json& configuration, Json kept)
{
    Json result = configuration;
    // An object with no keys is empty here, so "hooks" is removed rather than written as {}.
    if (kept.empty())
        result.erase("hooks");
    else
        result["hooks"] = std::move(kept);
    return result;
}

Json withEntriesKept(const Json& configuration, const std::function<std::optional<Json>(const Json& entry)>& kept)
{
    const Json& hooks = memberOrNull(configuration, "hooks");
    if (!hooks.is_object())
        return configuration;
    Json lists = Json::object();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        // Values that are not lists of objects are copied under their key unchanged.
        if (!isArrayOfObjects(*it)) {
            lists[it.key()] = *it;
            continue;
        }
        Json rebuilt = Json::array();
        for (const auto& entry : *it) {
            if (auto keptEntry = kept(entry))
                rebuilt.push_back(std::move(*keptEntry));
        }
        // A list whose every entry was dropped loses its event key; `withHooks` then drops "hooks"
        // when no key is left.
        if (!rebuilt.empty())
            lists[it.key()] = std::move(rebuilt);
    }
    return withHooks(configuration, std::move(lists));
}

void forEachEventList(const Json& configuration,
                      const std::function<void(const std::string& event, const Json& entries)>& visit)
{
    const Json& hooks = memberOrNull(configuration, "hooks");
    if (!hooks.is_object())
        return;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (it->is_array())
            visit(it.key(), *it);
    }
}

Json withEntriesAdded(const Json& configuration,
                      const std::vector<NewEntry>& entries,
                      const std::function<bool(const Json& entry)>& isOursEntry,
                      const std::function<bool(const Json& list)>& isUsableList)
{
    // A configuration that is not an object, such as null or an array, is replaced whole by an
    // empty object.
    Json result = configuration.is_object() ? configuration : Json::object();
    Json hooks = memberOrNull(result, "hooks").is_object() ? result["hooks"] : Json::object();
    for (const auto& added : entries) {
        // A list `isUsableList` refuses is replaced by a fresh array holding only the new entry,
        // so whatever was in it is lost.
        Json list =
            hooks.contains(added.event) && isUsableList(hooks[added.event]) ? hooks[added.event] : Json::array();
        // The test sees the list as already extended. With two new entries for one event, the
        // second is skipped once the first counts as ours.
        if (std::none_of(list.begin(), list.end(), isOursEntry))
            list.push_back(added.entry);
        hooks[added.event] = std::move(list);
    }
    result["hooks"] = std::move(hooks);
    return result;
}

} // namespace corvelle::HookEditing
