#pragma once

#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"

#include <optional>
#include <string>

namespace corvelle::IPCClient
{

/// Sends one message. For a request it waits for the reply line and returns it read as a
/// `CVReply`; for every other type it returns absent once the line is written. Every failure
/// (bad path, no listener, a server of another user, short write, time-out, unreadable reply)
/// gives absent. `timeoutSeconds` limits the wait for the reply; a value that is not finite or
/// not positive means no limit. The socket path defaults to `CVPaths::socket()`.
std::optional<CVReply>
send(const CVInbound& message, std::optional<std::string> socketPath = std::nullopt, double timeoutSeconds = 86400);

/// Sends one message and waits for a reply line whatever its type; returns the line with white
/// space trimmed at both ends, or absent when nothing came back or it is not UTF-8.
std::optional<std::string>
sendControl(const CVInbound& message, std::optional<std::string> socketPath = std::nullopt, double timeoutSeconds = 30);

/// The exchange both use: writes `line` plus a line feed and, when asked, reads one line back.
/// Without a reply expected it returns an empty, present result once the line is written.
std::optional<std::string>
sendRaw(const std::string& line, const std::string& socketPath, double timeoutSeconds, bool expectReply);

} // namespace corvelle::IPCClient
