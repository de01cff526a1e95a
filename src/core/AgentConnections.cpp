/*
 * Reports whether at least one agent from Agents::all() is connected, asking each through a
 * default-path AgentHookInstaller.
 */
#include "core/AgentConnections.h"

#include "core/AgentHookInstaller.h"
#include "core/Agents.h"

namespace corvelle::AgentConnections
{

bool anyConnected()
{
    for (const auto& agent : Agents::all()) {
        if (AgentHookInstaller(agent).isConnected())
            return true;
    }
    return false;
}

} // namespace corvelle::AgentConnections
