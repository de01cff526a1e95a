#pragma once

#include <QString>

namespace corvelle
{

/// How the interface names an agent by its source id: a fixed name for the agents it knows
/// ("opencode" stays lower case), otherwise the id with its first character upper-cased.
/// This is the short label of rows and chips; the agent table's own display names are kept
/// apart and used where the agent's configuration is concerned.
QString agentName(const QString& source);

} // namespace corvelle
