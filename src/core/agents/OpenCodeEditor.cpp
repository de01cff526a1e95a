/*
 * Registers a plug-in path in a JSON configuration's "plugin" list and removes it again.
 * `registered` calls `unregistered` first, so every entry ending in `opencodePluginSuffix` is
 * replaced by the one new path, placed at the end of the list.
 */
#include "core/agents/OpenCodeEditor.h"

#include "core/agents/HookEditing.h"

namespace corvelle
{
using namespace HookEditing;

Json OpenCodeEditor::unregistered(const Json& configuration)
{
    const Json& plugins = memberOrNull(configuration, "plugin");
    // A missing "plugin", or one holding anything other than strings, leaves the configuration
    // untouched.
    if (!isArrayOfStrings(plugins))
        return configuration;
    Json kept = Json::array();
    for (const auto& plugin : plugins) {
        if (!endsWith(plugin.get_ref<const std::string&>(), opencodePluginSuffix))
            kept.push_back(plugin);
    }
    Json result = configuration;
    // An emptied list removes the key rather than leaving "plugin": [].
    if (kept.empty())
        result.erase("plugin");
    else
        result["plugin"] = std::move(kept);
    return result;
}

Json OpenCodeEditor::registered(const Json& configuration, const std::string& pluginPath)
{
    Json result = unregistered(configuration);
    // A root that is not an object is replaced by an empty object before the path is added.
    if (!result.is_object())
        result = Json::object();
    Json plugins = isArrayOfStrings(memberOrNull(result, "plugin")) ? result["plugin"] : Json::array();
    plugins.push_back(pluginPath);
    result["plugin"] = std::move(plugins);
    return result;
}

ReadBack OpenCodeEditor::readBack(const Json& configuration, const std::string& pluginPath, bool pluginPresent)
{
    ReadBack result;
    const Json& plugins = memberOrNull(configuration, "plugin");
    for (const auto& plugin : plugins) {
        if (plugin.is_string() && endsWith(plugin.get_ref<const std::string&>(), opencodePluginSuffix))
            addOnce(result.installed, "plugin");
        // Counts as current only when the exact path is listed and the caller reports the file as
        // present.
        if (plugin == pluginPath && pluginPresent)
            addOnce(result.current, "plugin");
    }
    return result;
}

} // namespace corvelle
