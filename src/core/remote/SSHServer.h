#pragma once

#include "core/base/JsonFwd.h"

#include <string>
#include <string_view>

namespace corvelle
{

/// One remote machine whose agents reach us through an SSH reverse tunnel.
struct SSHServer
{
    /// The ssh destination as the user gave it (often an alias from their ssh configuration);
    /// also the record's identity.
    std::string host;
    /// The remote user's home folder, as the remote reported it during deployment.
    std::string remoteHome;
    /// Whether a tunnel is kept up for this remote.
    bool enabled = true;

    const std::string& id() const
    {
        return host;
    }
    /// Where the tunnel publishes our socket on the remote machine.
    std::string remoteSocketPath() const;

    /// Whether `host` can be handed to ssh as a destination: not empty, not starting with "-"
    /// (ssh would read it as an option, and "-oProxyCommand=…" runs a local command), and free
    /// of white space and control characters.
    static bool isSafeHost(std::string_view host);
    /// Whether `remoteHome` can go into a forward specification: an absolute path without ":"
    /// (the separator of the forward) or control characters.
    static bool isSafeRemoteHome(std::string_view remoteHome);

    bool operator==(const SSHServer&) const = default;
};

/// All three keys are required with their JSON types; other keys are ignored.
bool readJson(const Json& json, SSHServer& out);
Json toJson(const SSHServer& server);

} // namespace corvelle
