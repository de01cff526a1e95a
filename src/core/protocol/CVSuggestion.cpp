/*
 * Reads and writes a suggestion as a JSON object of "label" and "json". A failed read leaves the
 * output unchanged because it fills a local copy first.
 */
#include "core/protocol/CVSuggestion.h"

#include "core/base/Json.h"

namespace corvelle
{

bool readJson(const Json& json, CVSuggestion& out)
{
    CVSuggestion suggestion;
    JsonObjectReader reader(json);
    reader.required("label", suggestion.label).required("json", suggestion.json);
    if (!reader.ok())
        return false;
    out = std::move(suggestion);
    return true;
}

Json toJson(const CVSuggestion& suggestion)
{
    return Json{{"label", suggestion.label}, {"json", suggestion.json}};
}

} // namespace corvelle
