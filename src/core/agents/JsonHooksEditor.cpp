/*
 * Edits agent settings whose "hooks" object maps events to entries of command hooks. `uninstalled`
 * strips our command hooks. `installed` strips them and then adds one fresh entry per event.
 * `readBack` reports which events hold anything of ours and which hold exactly what `installed`
 * would write. For settings with comments, `editedText` rewrites only the "hooks" member of the
 * text and reads the result back to confirm it.
 */
#include "core/agents/JsonHooksEditor.h"

#include "core/agents/Agents.h"
#include "core/agents/CommentedJsonText.h"

#include <algorithm>

namespace corvelle
{
using namespace HookEditing;

namespace
{

/// Whether an entry of a JSON-hooks event holds one of our hook objects.
bool entryHasOurs(const Json& entry)
{
    // An entry without a "hooks" list holds nothing of ours, and hooks that are not objects are
    // skipped.
    const Json& hooks = memberOrNull(entry, "hooks");
    if (!hooks.is_array())
        return false;
    return std::any_of(hooks.begin(), hooks.end(), [](const Json& hook) {
        return hook.is_object() && isOurs(memberOrNull(hook, "command"));
    });
}

} // namespace

Json JsonHooksEditor::uninstalled(const Json& configuration)
{
    // An entry loses the hook objects of ours; an entry left without any goes.
    return withEntriesKept(configuration, [](const Json& entry) -> std::optional<Json> {
        const Json& entryHooks = memberOrNull(entry, "hooks");
        // An entry whose "hooks" is missing or not a list of objects stays untouched.
        if (!isArrayOfObjects(entryHooks))
            return entry;
        Json remaining = Json::array();
        for (const auto& hook : entryHooks) {
            if (!isOurs(memberOrNull(hook, "command")))
                remaining.push_back(hook);
        }
        // Equal sizes mean nothing of ours was there, so the entry is returned as it was.
        if (remaining.size() == entryHooks.size())
            return entry;
        // The entry goes, and `withEntriesKept` may then drop its event list too.
        if (remaining.empty())
            return std::nullopt;
        // Other members of the entry, such as its matcher, are kept.
        Json trimmed = entry;
        trimmed["hooks"] = std::move(remaining);
        return trimmed;
    });
}

Json JsonHooksEditor::installed(const Json& configuration,
                                const std::vector<AgentSpec::HookEvent>& events,
                                const std::string& command)
{
    std::vector<NewEntry> entries;
    for (const auto& event : events) {
        Json hook = {{"type", "command"}, {"command", command}};
        if (event.timeout)
            hook["timeout"] = *event.timeout;
        entries.push_back({event.name, Json{{"matcher", event.matcher}, {"hooks", Json::array({hook})}}});
    }
    // Uninstalling first removes stale entries of ours, such as old commands or timeouts.
    // `entryHasOurs` then finds none, and each event gets the fresh entry. A repeated event in
    // `events` adds only its first entry.
    return withEntriesAdded(uninstalled(configuration), entries, entryHasOurs, isArrayOfObjects);
}

ReadBack JsonHooksEditor::readBack(const Json& configuration,
                                   const std::vector<AgentSpec::HookEvent>& events,
                                   const std::string& command)
{
    ReadBack result;
    forEachEventList(configuration, [&](const std::string& name, const Json& entries) {
        // Any command carrying the marker counts as installed, even for events missing from the
        // agent table.
        if (std::any_of(entries.begin(), entries.end(), entryHasOurs))
            addOnce(result.installed, name);
        auto event =
            std::find_if(events.begin(), events.end(), [&](const AgentSpec::HookEvent& e) { return e.name == name; });
        if (event == events.end())
            return;
        for (const auto& entry : entries) {
            const Json& matcherValue = memberOrNull(entry, "matcher");
            // A missing or non-string matcher reads as "*", so an entry without one matches an
            // event whose matcher is "*".
            const std::string matcher = matcherValue.is_string() ? matcherValue.get<std::string>() : "*";
            const Json& entryHooks = memberOrNull(entry, "hooks");
            if (matcher != event->matcher || !entryHooks.is_array())
                continue;
            for (const auto& hook : entryHooks) {
                const Json& timeout = memberOrNull(hook, "timeout");
                // When a timeout is expected, the hook needs that exact integer. Otherwise any
                // integer timeout disqualifies it, while a non-integer such as 5.5 or "10" is
                // ignored.
                const bool timeoutMatches =
                    event->timeout ? timeout.is_number_integer() && timeout.get<long long>() == *event->timeout
                                   : !timeout.is_number_integer();
                // Type and command must match exactly, unlike the substring test of `isOurs`.
                if (memberOrNull(hook, "type") == "command" && memberOrNull(hook, "command") == command
                    && timeoutMatches)
                    addOnce(result.current, name);
            }
        }
    });
    return result;
}

bool JsonHooksEditor::keepsComments(std::string_view agentID)
{
    const AgentSpec* agent = Agents::find(agentID);
    // Agent IDs missing from the table are read as strict JSON.
    return agent && agent->settingsHaveComments;
}

std::optional<Json> JsonHooksEditor::parsed(std::string_view text, bool withComments)
{
    return withComments ? CommentedJsonText::parse(text) : parseJson(text);
}

std::optional<std::string> JsonHooksEditor::editedText(std::string_view text, const Json& edited)
{
    const auto located = CommentedJsonText::scan(text);
    // A text the scanner cannot locate, or an `edited` that is not an object, cannot supply a
    // member to splice, so nothing is written.
    if (!located || !edited.is_object())
        return std::nullopt;
    // Hooks that already mean what we would write stay in the user's layout.
    if (CommentedJsonText::parse(text) == edited)
        return std::string(text);
    const Json& hooks = memberOrNull(edited, "hooks");
    // Inside the user's own "hooks" value only what changes is written: their comments and
    // entries there stay as they are.
    std::string result =
        located->withMemberEdited("hooks", hooks.is_null() ? std::nullopt : std::optional<Json>(hooks));
    // The scanner kept everything but the hooks; the reader makes sure the file now means
    // exactly the intended configuration, or nothing is written.
    if (CommentedJsonText::parse(result) != edited)
        return std::nullopt;
    return result;
}

} // namespace corvelle
