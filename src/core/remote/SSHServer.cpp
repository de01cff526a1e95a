/*
 * Defines the checks and the JSON mapping of one saved ssh remote. The host and remote home are
 * validated before they reach ssh, and records convert to and from three-key JSON objects.
 */
#include "core/remote/SSHServer.h"

#include "core/base/Json.h"
#include "core/base/Text.h"

namespace corvelle
{

std::string SSHServer::remoteSocketPath() const
{
    return remoteHome + "/.corvelle/corvelle.sock";
}

bool SSHServer::isSafeHost(std::string_view host)
{
    // A leading "-" is refused here. The space needs its own test because it is not a control
    // character.
    if (host.empty() || host.front() == '-')
        return false;
    // Tab, line breaks and the other blanks below the space are control characters.
    return host.find(' ') == std::string_view::npos && !hasControlCharacter(host);
}

bool SSHServer::isSafeRemoteHome(std::string_view remoteHome)
{
    if (remoteHome.empty() || remoteHome.front() != '/')
        return false;
    return remoteHome.find(':') == std::string_view::npos && !hasControlCharacter(remoteHome);
}

bool readJson(const Json& json, SSHServer& out)
{
    // Filled into a local first, so `out` stays untouched when any key is missing or has the wrong
    // type.
    SSHServer server;
    if (!JsonObjectReader(json)
             .required("host", server.host)
             .required("remoteHome", server.remoteHome)
             .required("enabled", server.enabled)
             .ok())
        return false;
    out = std::move(server);
    return true;
}

Json toJson(const SSHServer& server)
{
    return Json{{"host", server.host}, {"remoteHome", server.remoteHome}, {"enabled", server.enabled}};
}

} // namespace corvelle
