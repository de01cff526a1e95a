#include "core/remote/SSHServer.h"

#include <algorithm>

namespace corvelle
{

namespace
{

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string SSHServer::remoteSocketPath() const
{
    return remoteHome + "/.corvelle/corvelle.sock";
}

bool SSHServer::isSafeHost(std::string_view host)
{
    if (host.empty() || host.front() == '-')
        return false;
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return isBlank(byte) || isControl(byte);
    });
}

bool SSHServer::isSafeRemoteHome(std::string_view remoteHome)
{
    if (remoteHome.empty() || remoteHome.front() != '/')
        return false;
    return std::none_of(remoteHome.begin(), remoteHome.end(), [](char c) {
        return c == ':' || isControl(static_cast<unsigned char>(c));
    });
}

bool readJson(const Json& json, SSHServer& out)
{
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
