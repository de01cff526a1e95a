#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

namespace corvelle
{

/// Longest line either side reads; the byte that makes a line one longer is the last one read.
inline constexpr std::size_t kMaxLineBytes = 1000000;

/// The longest socket path either side accepts. Kept at the tightest platform limit so a path
/// that works here works everywhere the application runs.
inline constexpr std::size_t kMaxSocketPathBytes = 103;

/// True when the path is non-empty, has no NUL byte and is at most 103 bytes long. An empty
/// path is refused because it would name an abstract socket.
bool validUnixSocketPath(std::string_view path);

struct UnixAddress
{
    sockaddr_un address{};
    socklen_t length = 0;
};

/// The address for a path: its bytes copied (up to 103) and NUL-filled after; the length is the
/// full size of the structure.
UnixAddress makeUnixAddr(std::string_view path);

/// Reads one line up to a line feed, the end of the stream, an error or a receive time-out,
/// never consuming a byte after the line feed. The line feed is not part of the result. Reading
/// stops once the line has grown past `maxBytes`; such a line is too long to be used (see
/// `lineTooLong`).
std::string readSocketLine(int fd, std::size_t maxBytes = kMaxLineBytes);

inline bool lineTooLong(const std::string& line, std::size_t maxBytes = kMaxLineBytes)
{
    return line.size() > maxBytes;
}

/// What one call of `readAvailableLine` found.
enum class LineProgress
{
    /// The line is whole: a line feed arrived, or the stream ended after some bytes.
    complete,
    /// Everything that has arrived is read and the line goes on: wait for more.
    pending,
    /// The stream ended (or failed) before any byte arrived.
    empty,
    /// The line grew past kMaxLineBytes.
    tooLong,
};

/// Reads from a non-blocking socket what has arrived, appending to `line`, until a line feed,
/// the end of the stream, an error or nothing more to read. The line feed and anything after it
/// are dropped from `line`: a connection carries one line. `scratch` is the caller's read buffer,
/// kept so that no call allocates one.
LineProgress readAvailableLine(int fd, std::string& line, std::vector<char>& scratch);

/// Writes all bytes with one send call, never raising SIGPIPE; true when all were written.
bool sendAll(int fd, std::string_view bytes);

/// The uid at the other end of a connected Unix socket.
std::optional<uid_t> peerUid(int fd);

} // namespace corvelle
