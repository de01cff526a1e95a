/*
 * Locates the home folder's Focus assertions file and decides from its JSON whether a Focus mode
 * is on.
 */
#include "platform/FocusProbe.h"

#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Json.h"

#include <algorithm>

namespace corvelle
{

std::filesystem::path FocusProbe::assertionsPath()
{
    return homeFolder() / "Library/DoNotDisturb/DB/Assertions.json";
}

bool FocusProbe::assertionsShowFocus(const std::filesystem::path& path)
{
    const auto bytes = readFile(path);
    if (!bytes)
        return false;
    const auto json = parseJson(*bytes);
    if (!json || !json->is_object())
        return false;
    const auto data = json->find("data");
    if (data == json->end() || !data->is_array() || data->empty())
        return false;
    // Every entry of data must be an object, though only the first is read: an array of an object
    // followed by a number gives false.
    if (!std::all_of(data->begin(), data->end(), [](const Json& entry) { return entry.is_object(); }))
        return false;
    const Json& first = data->front();
    const auto records = first.find("storeAssertionRecords");
    if (records == first.end() || !records->is_array())
        return false;
    // A first entry with an empty records array means no Focus mode.
    return !records->empty();
}

} // namespace corvelle
