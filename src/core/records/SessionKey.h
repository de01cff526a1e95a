#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// How the application tells sessions apart: by host and id together. A local session is known
/// by its own id; a session on another machine by a key that names its host, so no message from
/// an SSH tunnel can reach a local session's record, bypass, timeline or requests, however it
/// names its session.
///
/// The key is written in place of the message's session id when the message arrives; everything
/// after that compares ids as before.
namespace SessionKey
{

/// The id under which a message of `host` (none: this machine) with session `id` is kept, when
/// that differs from `id`: "remote\x1f<host>\x1f<id>" for a remote session, and for a local id
/// its control character U+001F replaced by "?", so no local id ever looks like a remote key.
/// None when `id` already is the key: applying it twice changes nothing.
std::optional<std::string> rekey(const std::optional<std::string>& host, const std::string& id);

/// True for a key made for a remote session.
bool isRemote(std::string_view key);

/// The session id the agent itself uses, for printing and for matching what a user types: the
/// key without its host part.
std::string_view agentId(std::string_view key);

} // namespace SessionKey
} // namespace corvelle
