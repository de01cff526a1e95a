#include "core/agents/CursorHooksEditor.h"

#include <algorithm>

namespace corvelle
{
using namespace HookEditing;

Json CursorHooksEditor::uninstalled(const Json& configuration)
{
    const Json& hooks = memberOrNull(configuration, "hooks");
    if (!hooks.is_object())
        return configuration;
    Json kept = Json::object();
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!isArrayOfObjects(*it)) {
            kept[it.key()] = *it;
            continue;
        }
        Json remaining = Json::array();
        for (const auto& entry : *it) {
            if (!isOurs(memberOrNull(entry, "command")))
                remaining.push_back(entry);
        }
        if (!remaining.empty())
            kept[it.key()] = std::move(remaining);
    }
    return withHooks(configuration, std::move(kept));
}

Json CursorHooksEditor::installed(const Json& configuration,
                                  const std::vector<std::string>& events,
                                  const std::string& command)
{
    Json result = uninstalled(configuration);
    if (!result.is_object())
        result = Json::object();
    if (result.empty() || !result.contains("version"))
        result["version"] = 1;
    Json hooks = memberOrNull(result, "hooks").is_object() ? result["hooks"] : Json::object();
    for (const auto& name : events) {
        Json entries = hooks.contains(name) && hooks[name].is_array() ? hooks[name] : Json::array();
        const bool present = std::any_of(
            entries.begin(), entries.end(), [](const Json& e) { return isOurs(memberOrNull(e, "command")); });
        if (!present)
            entries.push_back(Json{{"command", command}});
        hooks[name] = std::move(entries);
    }
    result["hooks"] = std::move(hooks);
    return result;
}

ReadBack CursorHooksEditor::readBack(const Json& configuration, const std::string& command)
{
    ReadBack result;
    const Json& hooks = memberOrNull(configuration, "hooks");
    if (!hooks.is_object())
        return result;
    for (auto it = hooks.begin(); it != hooks.end(); ++it) {
        if (!it->is_array())
            continue;
        for (const auto& entry : *it) {
            const Json& entryCommand = memberOrNull(entry, "command");
            if (isOurs(entryCommand))
                addOnce(result.installed, it.key());
            if (entryCommand == command)
                addOnce(result.current, it.key());
        }
    }
    return result;
}

} // namespace corvelle
