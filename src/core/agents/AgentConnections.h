#pragma once

/// Questions about all supported agents at once.
namespace corvelle::AgentConnections
{

/// Whether any agent of the table is connected, looking at each agent's default folders in
/// table order and stopping at the first connected one.
bool anyConnected();

} // namespace corvelle::AgentConnections
