#pragma once

#include <QString>

namespace corvelle
{

/// How the interface names an agent by its source id: the short name the agent table gives it
/// ("opencode" stays lower case), otherwise the id with its first character upper-cased.
/// This is the short label of rows and chips; the agent table's display names are used where
/// the agent's configuration is concerned.
QString agentName(const QString& source);

} // namespace corvelle
