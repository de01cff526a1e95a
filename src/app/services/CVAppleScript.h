#pragma once

#include <optional>
#include <string>

namespace corvelle
{

/// The one runner of the scripts that drive other applications. Gives the script's text
/// result, or nothing when it failed; every failure is logged, and the two permission refusals
/// raise an alert, each at most once per launch (per application for Automation).
/// GUI thread only.
namespace CVAppleScript
{

/// Runs `source` with the shared script engine. `purpose` is a short lower-case phrase naming
/// what the user asked for; it follows "<application> refused " in the alerts.
std::optional<std::string> run(const std::string& source, const std::string& purpose);

} // namespace CVAppleScript
} // namespace corvelle
