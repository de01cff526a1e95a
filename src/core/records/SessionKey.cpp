/*
 * Builds and takes apart session keys. A remote key is "remote", a unit separator, the host,
 * another separator, then the agent's id. A local id has every such separator turned into "?", so
 * it can never begin like a remote key.
 */
#include "core/records/SessionKey.h"

#include <algorithm>

namespace corvelle::SessionKey
{
namespace
{

constexpr char kSeparator = '\x1f';
constexpr std::string_view kRemotePrefix = "remote\x1f";

std::string remotePrefix(const std::string& host)
{
    std::string prefix(kRemotePrefix);
    prefix += host;
    prefix += kSeparator;
    return prefix;
}

} // namespace

std::optional<std::string> rekey(const std::optional<std::string>& host, const std::string& id)
{
    if (host) {
        const std::string prefix = remotePrefix(*host);
        // An id that already carries this host's prefix gives none, which makes rekey idempotent:
        // host "h" and id "a" give the prefixed key, and feeding that key back gives none.
        if (id.compare(0, prefix.size(), prefix) == 0)
            return std::nullopt;
        return prefix + id;
    }
    if (id.find(kSeparator) == std::string::npos)
        return std::nullopt;
    std::string local = id;
    std::replace(local.begin(), local.end(), kSeparator, '?');
    return local;
}

bool isRemote(std::string_view key)
{
    return key.substr(0, kRemotePrefix.size()) == kRemotePrefix;
}

// Example: a remote key for host "h" and id "a" yields "a"; a local id comes back unchanged.
std::string_view agentId(std::string_view key)
{
    if (!isRemote(key))
        return key;
    // Saved host names hold no control character, so the first separator after the prefix
    // ends the host.
    const std::size_t end = key.find(kSeparator, kRemotePrefix.size());
    return end == std::string_view::npos ? key : key.substr(end + 1);
}

} // namespace corvelle::SessionKey
