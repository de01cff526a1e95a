#include "core/agents/AgentSpec.h"

#include "core/base/Home.h"

#include <sys/stat.h>

namespace corvelle
{

std::filesystem::path AgentSpec::configDirURL() const
{
    return homeFolder() / configDir;
}

std::filesystem::path AgentSpec::configFileURL() const
{
    return configDirURL() / configFile;
}

bool AgentSpec::isDetected() const
{
    // A plain file with the folder's name counts too: an agent that keeps a single file there
    // is still installed.
    struct stat st
    {
    };
    return ::stat(configDirURL().c_str(), &st) == 0;
}

} // namespace corvelle
