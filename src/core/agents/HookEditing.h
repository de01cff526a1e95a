#pragma once

#include "core/base/Json.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the configuration editors of every agent family share: the marks that tell our entries
/// from the user's, the shape checks of agent JSON, and the read-back of what is installed.
namespace corvelle::HookEditing
{

/// Text that marks a hook entry, a notify line or a TOML line as ours.
inline constexpr std::string_view marker = "corvelle-hook";
/// First line of every managed block in a TOML file.
inline constexpr std::string_view kimiMarker = "# corvelle: managed hook \u2014 do not edit";
/// The end of the OpenCode plug-in path that marks it as ours.
inline constexpr std::string_view opencodePluginSuffix = "/plugins/corvelle.js";

/// What a configuration holds of ours: the events with any entry of ours, and the events whose
/// entry is exactly the one connecting would write.
struct ReadBack
{
    std::vector<std::string> installed;
    std::vector<std::string> current;
};

void addOnce(std::vector<std::string>& list, const std::string& value);

bool contains(std::string_view text, std::string_view part);
bool endsWith(std::string_view text, std::string_view suffix);
/// Whether a JSON value is a text naming the hook program.
bool isOurs(const Json& value);
/// The member `key` of an object, or null when the object lacks it.
const Json& memberOrNull(const Json& object, const char* key);
/// The configuration with its "hooks" member replaced; no member at all when nothing is left.
Json withHooks(const Json& configuration, Json kept);

// The "hooks" object of JSON-hooks and Cursor files maps each event name to a list of entries;
// both families remove and add entries the same way and differ only in what an entry is.

/// The configuration with each entry of each event list in "hooks" passed through `kept`
/// (absent: the entry goes). A list left empty goes, and so does a "hooks" left empty. Values
/// that are not lists of objects, and configurations without a "hooks" object, stay as they are.
Json withEntriesKept(const Json& configuration, const std::function<std::optional<Json>(const Json& entry)>& kept);

/// Calls `visit` with the name and the entries of each event list in "hooks", in the object's
/// order; values that are not lists, and configurations without a "hooks" object, give none.
void forEachEventList(const Json& configuration,
                      const std::function<void(const std::string& event, const Json& entries)>& visit);

struct NewEntry
{
    std::string event;
    Json entry;
};

/// The configuration (made an object when it is not one) with each new entry appended to its
/// event's list in "hooks", unless an entry of that list `isOursEntry` already. A list that
/// `isUsableList` refuses is started afresh.
Json withEntriesAdded(const Json& configuration,
                      const std::vector<NewEntry>& entries,
                      const std::function<bool(const Json& entry)>& isOursEntry,
                      const std::function<bool(const Json& list)>& isUsableList);

} // namespace corvelle::HookEditing
