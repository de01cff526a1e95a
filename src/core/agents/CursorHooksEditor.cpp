/*
 * Rewrites a parsed Cursor hooks configuration: `uninstalled` drops each entry whose command
 * `isOurs` accepts and keeps the rest, and `installed` starts from that result and adds one entry
 * per event holding the given command. `readBack` walks the event lists to report which events
 * hold any entry of ours and which hold exactly this command.
 */
#include "core/agents/CursorHooksEditor.h"

#include <algorithm>

namespace corvelle
{
using namespace HookEditing;

namespace
{

bool isOurEntry(const Json& entry)
{
    return isOurs(memberOrNull(entry, "command"));
}

} // namespace

Json CursorHooksEditor::uninstalled(const Json& configuration)
{
    return withEntriesKept(configuration, [](const Json& entry) -> std::optional<Json> {
        if (isOurEntry(entry))
            return std::nullopt;
        return entry;
    });
}

Json CursorHooksEditor::installed(const Json& configuration,
                                  const std::vector<std::string>& events,
                                  const std::string& command)
{
    // Our entries are removed first, so installing again replaces them instead of adding
    // duplicates.
    Json result = uninstalled(configuration);
    if (!result.is_object())
        result = Json::object();
    // An existing "version" is kept; one is written only when it is missing.
    if (result.empty() || !result.contains("version"))
        result["version"] = 1;
    std::vector<NewEntry> entries;
    for (const auto& name : events)
        entries.push_back({name, Json{{"command", command}}});
    return withEntriesAdded(result, entries, isOurEntry, [](const Json& list) { return list.is_array(); });
}

ReadBack CursorHooksEditor::readBack(const Json& configuration, const std::string& command)
{
    ReadBack result;
    forEachEventList(configuration, [&](const std::string& event, const Json& entries) {
        for (const auto& entry : entries) {
            const Json& entryCommand = memberOrNull(entry, "command");
            if (isOurs(entryCommand))
                addOnce(result.installed, event);
            // An older command of ours counts for `installed` but not for `current`, because this
            // test asks for the exact command.
            if (entryCommand == command)
                addOnce(result.current, event);
        }
    });
    return result;
}

} // namespace corvelle
