#pragma once

#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"
#include "core/protocol/UnixSocket.h"

#include <cstddef>
#include <optional>
#include <string>

namespace corvelle::IPCClient
{

/// How long `sendControl` waits by default: longer than the server's own 30 s wait for the
/// application, so that the server's time-out reply still reaches the client.
inline constexpr double kControlReplyWaitSeconds = 35;

/// How long before the end of its wait `sendControl` tells the application to stop acting on
/// the message (its `replyBy`): the time an answer given at the last moment needs to arrive.
inline constexpr double kControlAnswerGraceSeconds = 1;

/// The longest control reply `sendControl` reads. Control replies are written by the
/// application, not read by it, so the server's line limit does not bound them; the longest,
/// "list", is kept within 16 MB, well below this.
inline constexpr std::size_t kMaxControlReplyBytes = 64 * 1024 * 1024;

/// Sends one message. For a request it waits for the reply line and returns it read as a
/// `CVReply`; for every other type it returns absent once the line is written. Every failure
/// (bad path, no listener, a server of another user, short write, time-out, unreadable reply)
/// gives absent. `timeoutSeconds` limits the wait for the reply; a value that is not finite or
/// not positive means no limit. The socket path defaults to `CVPaths::socket()`.
std::optional<CVReply>
send(const CVInbound& message, std::optional<std::string> socketPath = std::nullopt, double timeoutSeconds = 86400);

/// Sends one message and waits for a reply line whatever its type; returns the line with white
/// space trimmed at both ends, or absent when nothing came back, it is longer than
/// kMaxControlReplyBytes or it is not UTF-8. Unless the message has a `replyBy`, it is given
/// one just before the wait ends, so that absent means the message was not acted on.
std::optional<std::string> sendControl(const CVInbound& message,
                                       std::optional<std::string> socketPath = std::nullopt,
                                       double timeoutSeconds = kControlReplyWaitSeconds);

/// The exchange both use: writes `line` plus a line feed and, when asked, reads one line of at
/// most `maxReplyBytes` back. Without a reply expected it returns an empty, present result once
/// the line is written.
std::optional<std::string> sendRaw(const std::string& line,
                                   const std::string& socketPath,
                                   double timeoutSeconds,
                                   bool expectReply,
                                   std::size_t maxReplyBytes = kMaxLineBytes);

} // namespace corvelle::IPCClient
