#include "core/agents/AgentSpec.h"

#include "core/base/Home.h"

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

namespace corvelle
{

namespace
{

constexpr std::string_view kXdgConfigFolder = ".config/";

} // namespace

std::filesystem::path AgentSpec::configDirURL() const
{
    // An agent that keeps its folder in ~/.config follows the XDG base directory rule, as the
    // agent itself does: connecting a folder it never reads would connect nothing.
    if (std::string_view(configDir).starts_with(kXdgConfigFolder)) {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && xdg[0] == '/')
            return std::filesystem::path(xdg) / std::string_view(configDir).substr(kXdgConfigFolder.size());
    }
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
