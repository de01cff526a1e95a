/*
 * Starts the user's hook script for an event, if one is executable. The overload without a folder
 * uses CVPaths::home(). The payload is passed as a single JSON argument, and the call returns
 * without waiting for the script.
 */
#include "core/terminal/UserHooks.h"

#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"
#include "core/terminal/ProcessRunner.h"

#include <unistd.h>

namespace corvelle::UserHooks
{

void fire(const std::string& event, const std::map<std::string, std::string>& payload)
{
    fire(event, payload, CVPaths::home());
}

void fire(const std::string& event,
          const std::map<std::string, std::string>& payload,
          const std::filesystem::path& dataHome)
{
    // The event names are our own constants; refuse anything that could leave the folder.
    if (event.empty() || event.find('/') != std::string::npos || event.find("..") != std::string::npos)
        return;
    // For example, event "stop" looks for hooks/on-stop.sh under dataHome.
    const std::string path = (dataHome / "hooks" / ("on-" + event + ".sh")).string();
    // A missing or non-executable script ends the call here, before any JSON is built.
    if (::access(path.c_str(), X_OK) != 0)
        return;

    Json object = Json::object();
    for (const auto& [key, value] : payload)
        object[key] = value;
    const std::string argument = dumpJsonEscapingSlashes(object);

    // The script path is the first argument and the JSON the second.
    ProcessRunner::start({path, argument});
}

} // namespace corvelle::UserHooks
