/*
 * Holds SSH reverse-tunnel helpers that need no process: relaunch backoff, the text of a failed
 * deployment step, finding the remote home in output, and per-tunnel socket paths.
 */
#include "core/remote/RemoteTunnel.h"

#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

#include <algorithm>

namespace corvelle::RemoteTunnel
{

Relaunch relaunchAfter(std::optional<double> backoff, double uptime)
{
    Relaunch relaunch;
    relaunch.linkDropped = uptime >= kStableUptimeSeconds;
    // Example: no backoff and 2 s uptime give delay 5, next 10; backoff 40 gives 40, next 60;
    // backoff 60 gives 60, next 60; 25 s uptime resets to delay 5, next 10.
    const double current = relaunch.linkDropped ? kFirstDelaySeconds : backoff.value_or(kFirstDelaySeconds);
    relaunch.delay = std::min(current, kLongestDelaySeconds);
    relaunch.nextBackoff = std::min(2 * relaunch.delay, kLongestDelaySeconds);
    return relaunch;
}

std::string stepFailure(std::string_view program, std::string_view output)
{
    const auto slash = program.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    return "step failed: " + std::string(name) + " \u2014 " + graphemePrefix(output, kStepOutputLength);
}

std::optional<std::string> remoteHomeIn(std::string_view output)
{
    std::optional<std::string> home;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        // Later matching lines overwrite earlier ones, so only the last line that begins with a
        // slash is kept.
        if (!line.empty() && line.front() == '/')
            home = std::string(line);
        if (end == std::string_view::npos)
            break;
        output.remove_prefix(end + 1);
    }
    return home;
}

std::filesystem::path localSocket(int number)
{
    return CVPaths::run() / ("remote-" + std::to_string(number) + ".sock");
}

} // namespace corvelle::RemoteTunnel
