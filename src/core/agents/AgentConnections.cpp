/*
 * Builds a default-path AgentHookInstaller for each agent and returns true as soon as one reports
 * itself connected.
 */
#include "core/agents/AgentConnections.h"

#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"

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
