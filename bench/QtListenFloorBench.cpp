// The floor of "launch to socket accepting": the least a Qt program does to serve a Unix socket
// from its event loop and show one window. bench_Launch starts it beside the application.
// It listens at $CORVELLE_SOCKET and answers each line with {"ok":true}.
#include "core/base/UniqueFd.h"
#include "core/protocol/UnixSocket.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvelle;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const char* path = std::getenv("CORVELLE_SOCKET");
    if (!path)
        return 2;
    ::unlink(path);
    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const auto address = makeUnixAddr(path);
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0
        || ::listen(listening.get(), SOMAXCONN) != 0)
        return 1;
    QSocketNotifier notifier(listening.get(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        const int fd = ::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || std::memchr(buffer, '\n', static_cast<std::size_t>(n)))
                break;
        }
        const std::string answer = "{\"ok\":true}\n";
        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(fd);
    });
    QWidget window;
    window.resize(320, 200);
    window.show();
    return QApplication::exec();
}
