#include "core/protocol/UnixSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvelle
{

bool validUnixSocketPath(std::string_view path)
{
    return !path.empty() && path.find('\0') == std::string_view::npos && path.size() <= kMaxSocketPathBytes;
}

UnixAddress makeUnixAddr(std::string_view path)
{
    UnixAddress result;
    result.address.sun_family = AF_UNIX;
    const std::size_t count = std::min(path.size(), kMaxSocketPathBytes);
    std::memcpy(result.address.sun_path, path.data(), count);
    result.length = sizeof(result.address);
    return result;
}

std::string readSocketLine(int fd, std::size_t maxBytes)
{
    // Peek at what has arrived and consume exactly up to the line feed: as cheap as a buffered
    // read, yet the bytes after the line stay in the socket for whoever reads next.
    std::string line;
    char buffer[8192];
    while (line.size() <= maxBytes) {
        const std::size_t room = maxBytes + 1 - line.size();
        const std::size_t want = std::min(sizeof buffer, room);
        const ssize_t peeked = ::recv(fd, buffer, want, MSG_PEEK);
        if (peeked < 0 && errno == EINTR)
            continue;
        if (peeked <= 0)
            break;
        const auto* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(peeked)));
        const std::size_t take = end ? static_cast<std::size_t>(end - buffer) + 1 : static_cast<std::size_t>(peeked);
        std::size_t consumed = 0;
        while (consumed < take) {
            const ssize_t n = ::recv(fd, buffer + consumed, take - consumed, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return line.append(buffer, consumed);
            consumed += static_cast<std::size_t>(n);
        }
        if (end) {
            line.append(buffer, take - 1);
            return line;
        }
        line.append(buffer, take);
    }
    return line;
}

LineProgress readAvailableLine(int fd, std::string& line, std::vector<char>& scratch)
{
    if (scratch.empty())
        scratch.resize(64 * 1024);
    for (;;) {
        // Never more than one byte past the limit, so a line of exactly the limit still finds
        // its line feed and a longer one is known too long at its first extra byte.
        const std::size_t room = kMaxLineBytes + 1 - line.size();
        const ssize_t n = ::recv(fd, scratch.data(), std::min(scratch.size(), room), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return LineProgress::pending;
        if (n <= 0) // the end of the stream, or an error: whatever arrived is the line
            return line.empty() ? LineProgress::empty : LineProgress::complete;
        const auto* begin = scratch.data();
        const auto* end = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(n)));
        line.append(begin, end ? end : begin + n);
        if (line.size() > kMaxLineBytes)
            return LineProgress::tooLong;
        if (end)
            return LineProgress::complete;
    }
}

bool sendAll(int fd, std::string_view bytes)
{
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
    }
}

std::optional<uid_t> peerUid(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

} // namespace corvelle
