/*
 * Sends one message as a newline-ended line over the application's Unix socket and, where an
 * answer is wanted, reads one line back. send and sendControl encode the message and pick the
 * socket path, then call sendRaw. sendRaw connects, checks that the peer runs as this user,
 * writes, and waits under an optional receive timeout. send decodes only request replies, and
 * sendControl returns the trimmed raw answer.
 */
#include "core/protocol/IPCClient.h"

#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <mutex>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace corvelle::IPCClient
{
namespace
{

std::string pathOrDefault(const std::optional<std::string>& socketPath)
{
    return socketPath ? *socketPath : CVPaths::socket().string();
}

} // namespace

std::optional<std::string> sendRaw(const std::string& line,
                                   const std::string& socketPath,
                                   double timeoutSeconds,
                                   bool expectReply,
                                   std::size_t maxReplyBytes)
{
    if (!validUnixSocketPath(socketPath))
        return std::nullopt;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0)
        return std::nullopt;
    const UnixAddress address = makeUnixAddr(socketPath);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return std::nullopt;
    // A socket at our path served by another user could hand out forged decisions: trust only
    // a server of our own uid.
    const auto uid = peerUid(fd.get());
    if (!uid || *uid != ::geteuid())
        return std::nullopt;
    if (!sendAll(fd.get(), line + "\n"))
        return std::nullopt;
    // When no reply is wanted, an empty string means the line was sent.
    if (!expectReply)
        return std::string();

    if (std::isfinite(timeoutSeconds) && timeoutSeconds > 0) {
        // For example, 2.5 seconds gives tv_sec 2 and tv_usec 500000; the clamp at 1e9 keeps huge
        // values within time_t.
        const double whole = std::floor(std::min(timeoutSeconds, 1e9));
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(whole);
        limit.tv_usec = static_cast<suseconds_t>((std::min(timeoutSeconds, 1e9) - whole) * 1e6);
        // A positive timeout below one microsecond would round to zero, which SO_RCVTIMEO treats
        // as no limit, so it is raised to one microsecond.
        if (limit.tv_sec == 0 && limit.tv_usec == 0)
            limit.tv_usec = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    std::string reply = readSocketLine(fd.get(), maxReplyBytes);
    // An empty result, or one over the byte limit, counts as no answer.
    if (reply.empty() || lineTooLong(reply, maxReplyBytes))
        return std::nullopt;
    return reply;
}

std::optional<CVReply> send(const CVInbound& message, std::optional<std::string> socketPath, double timeoutSeconds)
{
    static std::once_flag once;
    // Writing to a socket the server has closed would raise SIGPIPE and end the process; ignoring
    // it once per process makes the write fail instead.
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
    const bool isRequest = message.type == CVMessageType::request;
    const auto raw = sendRaw(encodeInbound(message), pathOrDefault(socketPath), timeoutSeconds, isRequest);
    // Notify and control messages sent through here return nothing even when delivered.
    if (!raw || !isRequest)
        return std::nullopt;
    return decodeReply(*raw);
}

std::optional<std::string>
sendControl(const CVInbound& message, std::optional<std::string> socketPath, double timeoutSeconds)
{
    CVInbound stamped = message;
    if (!stamped.replyBy && std::isfinite(timeoutSeconds) && timeoutSeconds > 0) {
        // The application acts only before this moment; the wait goes on a little past it, so
        // an answer given just in time still arrives and "no answer" means nothing was done.
        stamped.replyBy = replyClockNow() + timeoutSeconds - std::min(kControlAnswerGraceSeconds, timeoutSeconds / 2);
    }
    const auto raw =
        sendRaw(encodeInbound(stamped), pathOrDefault(socketPath), timeoutSeconds, true, kMaxControlReplyBytes);
    // An answer that is not valid UTF-8 is dropped rather than trimmed.
    if (!raw || !isValidUtf8(*raw))
        return std::nullopt;
    std::string trimmed = trimWhitespace(*raw);
    return trimmed;
}

} // namespace corvelle::IPCClient
