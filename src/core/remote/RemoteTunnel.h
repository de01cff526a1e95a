#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

/// The rules of keeping SSH reverse tunnels and deploying the remote hook client that need no
/// process or event loop: relaunch delays, the deployment's texts and the local sockets.
namespace corvelle::RemoteTunnel
{

/// A tunnel that stayed up this long counts as a dropped link, and its delays start over.
inline constexpr double kStableUptimeSeconds = 20;
/// The first relaunch delay and the longest one.
inline constexpr double kFirstDelaySeconds = 5;
inline constexpr double kLongestDelaySeconds = 60;
/// How long a launched ssh process must keep running before its tunnel counts as up.
inline constexpr double kUpCheckSeconds = 3;
/// How much of a failed step's output goes into the error text.
inline constexpr std::size_t kStepOutputLength = 200;

/// The reasons a relaunch is scheduled for.
inline constexpr std::string_view kLinkDropped = "link dropped";
inline constexpr std::string_view kCouldNotConnect = "could not connect";
/// The texts `addServer` gives back.
inline constexpr std::string_view kClientMissing = "remote client missing from bundle";
inline constexpr std::string_view kNoRemoteHome = "could not resolve remote $HOME";

/// When the next relaunch comes after a tunnel ended, and what the delay after that is.
struct Relaunch
{
    double delay = kFirstDelaySeconds;
    double nextBackoff = 2 * kFirstDelaySeconds;
    bool linkDropped = false;

    bool operator==(const Relaunch&) const = default;
};

/// `backoff` is the host's delay for this relaunch (absent means the first), `uptime` how long
/// the process that ended had run: 5, 10, 20, 40, 60, 60 … for a host that never connects, and
/// from 5 again once a tunnel stayed up for 20 s.
Relaunch relaunchAfter(std::optional<double> backoff, double uptime);

/// The error text of a deployment step that failed: "step failed: ", the program's last path
/// component, " — " and the first 200 characters of its output.
std::string stepFailure(std::string_view program, std::string_view output);

/// The remote home in a step's output: the last line that begins with a slash, whole; absent
/// when no line does (a login banner or greeting before it does not count).
std::optional<std::string> remoteHomeIn(std::string_view output);

/// The local socket the tunnel numbered `number` forwards to: "remote-<n>.sock" in the data
/// folder's run folder. Each tunnel has its own, so a message that arrives on it is known to
/// come from that remote host.
std::filesystem::path localSocket(int number);

} // namespace corvelle::RemoteTunnel
