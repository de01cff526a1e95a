#pragma once

#include <string>

namespace corvelle
{

/// Where one remote host's tunnel stands, as the SSH pane shows it.
struct TunnelState
{
    enum class Kind
    {
        /// No tunnel runs and none is scheduled.
        stopped,
        /// An ssh process was launched less than 3 s ago.
        connecting,
        /// The ssh process was still running 3 s after its launch, at `date`.
        up,
        /// The tunnel is down and a relaunch is due at `date`, for `reason`.
        retrying,
    };

    Kind kind = Kind::stopped;
    /// Seconds since 1970: the launch time for `up`, the next attempt for `retrying`; 0 otherwise.
    double date = 0;
    std::string reason;

    static TunnelState stopped()
    {
        return {};
    }
    static TunnelState connecting()
    {
        return {Kind::connecting, 0, {}};
    }
    static TunnelState up(double since)
    {
        return {Kind::up, since, {}};
    }
    static TunnelState retrying(double at, std::string reason)
    {
        return {Kind::retrying, at, std::move(reason)};
    }

    bool operator==(const TunnelState&) const = default;
};

} // namespace corvelle
