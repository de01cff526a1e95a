// A request decided by an `approve` control message, against its floor, in the running
// application (run it through bench/control.sh, which starts a private Xvfb and temporary
// folders, so that the panel is shown as it is for a user):
//   floor    a bare connect-write-read-close round trip with a server thread that answers inline;
//   approve  the client's round trip of `approve --session ID` that decides a waiting request:
//            connect, write, the server's loop, the hop to the GUI thread, the decision, the
//            reply and the close (goal: at most 3 times the floor);
//   hop      at the same moment in alternate runs, a thread's round trip through the GUI
//            thread's event loop alone: the floor of the part that must run on the GUI thread;
//   floor at the same moment
//            in the same alternate runs, the bare round trip again, from a new thread after the
//            same pause, as the approve client meets the machine (the floor above runs its
//            round trips back to back, on threads and processors kept awake by the loop).
// Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI.
#include "BenchSupport.h"
#include "app/launch/AppDelegate.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/UnixSocket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using namespace corvelle::bench;

namespace
{

constexpr int kRuns = 300;

std::string requestLine(const std::string& session)
{
    auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    m.sessionId = session;
    m.cwd = "/tmp/bench-project";
    m.tool = "Bash";
    m.detail = "make test";
    return encodeInbound(m);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppDelegate delegate;
    launchApplication(delegate);
    const std::string socket = CVPaths::socket().string();
    const auto control = encodeInbound(CVInbound::make(CVMessageType::control, "cli", "list"));
    spinUntil([&] { return IPCClient::sendRaw(control, socket, 5, true).has_value(); }, 10000);

    // --- floor, in this same process, while the application's event loop sleeps as usual.
    std::vector<double> floor;
    const std::string floorPath = socket + ".floor";
    FloorServer floorServer(floorPath, "{\"ok\":true}\n");
    const std::string floorLine = encodeInbound(CVInbound::make(CVMessageType::control, "cli", "approve"));
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        (void)IPCClient::sendRaw(floorLine, floorPath, 5, true);
        floor.push_back(milliseconds(Clock::now() - start));
    }

    // --- approve: a request waits; the client's round trip decides it.
    std::vector<double> approve;
    std::vector<double> hop;
    std::vector<double> coldFloor;
    int decided = 0;
    for (int i = 0; i < kRuns; ++i) {
        const std::string session = "bench-" + std::to_string(i);
        std::optional<std::string> hookReply;
        std::thread agent([&] { hookReply = IPCClient::sendRaw(requestLine(session), socket, 30, true); });
        spinUntil([&] { return !delegate.store().pending().empty(); }, 10000);
        // Past the panel's reaction to the new card, so the round trip meets the application at
        // rest, as a user's command usually does.
        spinUntil([] { return false; }, 20);

        // Every other run, the floor of the GUI-thread part first: a thread's round trip through
        // the GUI thread's event loop at this same moment, then the approve unmeasured.
        const bool hopRun = i % 2 == 0;
        if (hopRun) {
            QEventLoop hopLoop;
            std::atomic<bool> back{false};
            std::thread hopper([&] {
                const auto start = Clock::now();
                QMetaObject::invokeMethod(
                    &hopLoop, [&back] { back.store(true, std::memory_order_release); }, Qt::QueuedConnection);
                while (!back.load(std::memory_order_acquire))
                    std::this_thread::yield();
                hop.push_back(milliseconds(Clock::now() - start));
                QMetaObject::invokeMethod(
                    &hopLoop, [&hopLoop] { hopLoop.quit(); }, Qt::QueuedConnection);
            });
            hopLoop.exec();
            hopper.join();

            spinUntil([] { return false; }, 20);
            std::thread bare([&] {
                const auto start = Clock::now();
                if (IPCClient::sendRaw(floorLine, floorPath, 5, true))
                    coldFloor.push_back(milliseconds(Clock::now() - start));
            });
            bare.join();
            spinUntil([] { return false; }, 20);
        }

        auto message = CVInbound::make(CVMessageType::control, "cli", "approve");
        message.sessionId = session;
        QEventLoop loop;
        Clock::duration took{};
        std::optional<std::string> answer;
        std::thread client([&] {
            const auto start = Clock::now();
            answer = IPCClient::sendControl(message, socket, 30);
            took = Clock::now() - start;
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        loop.exec();
        client.join();
        agent.join();
        if (answer == "{\"ok\":true}" && hookReply) {
            ++decided;
            if (!hopRun)
                approve.push_back(milliseconds(took));
        }
        spinUntil([&] { return delegate.store().pending().empty(); }, 5000);
    }

    reportMilliseconds("floor (connect-write-read-close)", floor);
    reportMilliseconds("approve (decides a waiting request)", approve);
    reportMilliseconds("GUI-thread hop (same moment, alternate runs)", hop);
    reportMilliseconds("floor at the same moment (new thread after the pause, alternate runs)", coldFloor);
    std::printf("approve: %d of %d decided\n", decided, kRuns);
    if (!floor.empty() && !approve.empty()) {
        std::sort(floor.begin(), floor.end());
        std::sort(approve.begin(), approve.end());
        std::printf("approve / floor (medians): %.2f\n", approve[approve.size() / 2] / floor[floor.size() / 2]);
        if (!coldFloor.empty()) {
            std::sort(coldFloor.begin(), coldFloor.end());
            std::printf("approve / floor at the same moment (medians): %.2f\n",
                        approve[approve.size() / 2] / coldFloor[coldFloor.size() / 2]);
        }
    }
    delegate.applicationWillTerminate();
    return 0;
}
