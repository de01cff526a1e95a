// The program RequestingChild starts: opens `count` connections to the socket, sends the line on
// each, then reads every connection to its end. It waits for one byte on standard input before it
// connects and writes its two counts (int good, int silent) to standard output.
//
//   cv-requesting-child SOCKET COUNT LINE EXPECTED-REPLY

#include "core/protocol/UnixSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const UnixAddress address = makeUnixAddr(argv[1]);
    std::vector<int> fds(std::strtoul(argv[2], nullptr, 10), -1);
    const std::string line = argv[3];
    const std::string expected = argv[4];

    char byte;
    if (::read(STDIN_FILENO, &byte, 1) != 1)
        return 1;
    int good = 0;
    int silent = 0;
    for (int& fd : fds) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
            good = -1;
            break;
        }
        const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        // A server that hands the connection back may close it before the line is written.
        if (sent != static_cast<ssize_t>(line.size()) && !(sent < 0 && (errno == EPIPE || errno == ECONNRESET))) {
            good = -1;
            break;
        }
    }
    for (std::size_t i = 0; good >= 0 && i < fds.size(); ++i) {
        char buffer[1024];
        std::size_t got = 0;
        ssize_t n;
        while (got < sizeof buffer && (n = ::read(fds[i], buffer + got, sizeof buffer - got)) > 0)
            got += static_cast<std::size_t>(n);
        if (got == expected.size() && std::memcmp(buffer, expected.data(), got) == 0)
            ++good;
        else if (got == 0)
            ++silent;
    }
    const int counts[2] = {good, silent};
    return ::write(STDOUT_FILENO, counts, sizeof counts) == static_cast<ssize_t>(sizeof counts) ? 0 : 1;
}
