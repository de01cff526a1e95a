#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace corvelle::UserHooks
{

/// Runs the user's script `~/.corvelle/hooks/on-<event>.sh`, when it exists and is executable,
/// with one argument: the payload as one compact JSON object. The script is started directly
/// (no shell), with standard input, output and error on /dev/null; the caller never waits for
/// it, and it is reaped when it ends so no zombie is left behind.
void fire(const std::string& event, const std::map<std::string, std::string>& payload);

/// The same, for scripts under another home (tests).
void fire(const std::string& event,
          const std::map<std::string, std::string>& payload,
          const std::filesystem::path& dataHome);

} // namespace corvelle::UserHooks
