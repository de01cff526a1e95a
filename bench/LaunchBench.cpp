// Launch to socket accepting: the application against the least Qt program that serves a socket
// and shows a window (bench_QtListenFloor), each started afresh many times, alternately (run it
// through bench/launch.sh, which starts a private Xvfb and temporary folders). Two moments from
// the start of the process:
//   listening  the first connect() that succeeds (a hook can hand over its line);
//   answering  the first control line answered ("list" for the application, any line for the
//              floor): the event loop runs and serves (goal: at most 1.5 times the floor).
// usage: bench_Launch PATH/TO/Corvelle PATH/TO/bench_QtListenFloor [runs]
// Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI.
#include "BenchSupport.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/UnixSocket.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace corvelle;
using namespace corvelle::bench;
using namespace std::chrono_literals;

namespace
{

struct Launch
{
    double listening = -1;
    double answering = -1;
};

bool connects(const std::string& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = makeUnixAddr(path);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0;
}

std::optional<Launch> launch(const std::string& program, const std::string& socket)
{
    std::filesystem::remove(socket);
    const std::string line = encodeInbound(CVInbound::make(CVMessageType::control, "cli", "list"));
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return std::nullopt;
    Launch result;
    const auto end = start + 30s;
    while (Clock::now() < end) {
        if (connects(socket)) {
            result.listening = milliseconds(Clock::now() - start);
            break;
        }
        std::this_thread::sleep_for(200us);
    }
    while (result.listening >= 0 && Clock::now() < end) {
        if (IPCClient::sendRaw(line, socket, 10, true)) {
            result.answering = milliseconds(Clock::now() - start);
            break;
        }
        std::this_thread::sleep_for(200us);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (result.answering < 0)
        return std::nullopt;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_Launch PATH/TO/Corvelle PATH/TO/bench_QtListenFloor [runs]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    const char* socket = std::getenv("CORVELLE_SOCKET");
    if (!socket) {
        std::fprintf(stderr, "CORVELLE_SOCKET is not set\n");
        return 2;
    }
    const int runs = argc > 3 ? std::atoi(argv[3]) : 20;
    std::vector<double> appListening, appAnswering, floorListening, floorAnswering;
    for (int i = 0; i < runs; ++i) {
        if (const auto floor = launch(argv[2], socket)) {
            floorListening.push_back(floor->listening);
            floorAnswering.push_back(floor->answering);
        }
        if (const auto app = launch(argv[1], socket)) {
            appListening.push_back(app->listening);
            appAnswering.push_back(app->answering);
        }
    }
    std::printf("floor: %zu launches, listening median %.1f ms, answering median %.1f ms\n",
                floorAnswering.size(),
                median(floorListening),
                median(floorAnswering));
    std::printf("app:   %zu launches, listening median %.1f ms, answering median %.1f ms\n",
                appAnswering.size(),
                median(appListening),
                median(appAnswering));
    if (!floorAnswering.empty() && !appAnswering.empty())
        std::printf("app / floor (medians): listening %.2f, answering %.2f\n",
                    median(appListening) / median(floorListening),
                    median(appAnswering) / median(floorAnswering));
    return 0;
}
