// Notify throughput of the whole application with its panel shown, against its floor (run it
// through bench/app-notify.sh, which starts a private Xvfb and temporary folders):
//   floor  32 clients sending notify messages to a server thread in this same process that
//          accepts and reads each connection inline and does nothing else;
//   app    the same 32 clients, each the agent of one live session whose console is already
//          full, sending to the application's socket: the server's loop, the hop to the GUI
//          thread, the store, the compact panel and everything that follows a message, until
//          the store has taken every message (goal: at least 0.5 of the floor's messages per
//          second).
// The two alternate, several rounds each, so both see the same machine; medians are reported.
// Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI.
#include "BenchSupport.h"
#include "app/launch/AppDelegate.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/NotchWindowPresenter.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/UnixSocket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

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

constexpr int kClients = 32;
constexpr int kPerClient = 200;
constexpr int kRounds = 7;

// One tool step of a live session. Each message reports one output token, so the sum of the
// live sessions' tokens says how many messages the store has taken.
CVInbound step(int client, int n)
{
    static const char* events[] = {"PreToolUse", "PostToolUse"};
    auto m = CVInbound::make(CVMessageType::notify, "claude", events[n % 2]);
    m.sessionId = "live-" + std::to_string(client);
    m.cwd = "/home/user/projects/app-" + std::to_string(client);
    m.tool = "Bash";
    m.detail = "npm test -- --watch=false # run " + std::to_string(n) + "\nPASS src/app.test.ts\nTests: 42 passed";
    m.tokensOut = 1;
    return m;
}

// Seconds for 32 clients to send `perClient` messages each, until `taken` reaches `target`;
// `wait` runs on this thread meanwhile (the application's event loop, or nothing).
double run(const std::string& path,
           int perClient,
           int offset,
           const std::function<bool()>& taken,
           const std::function<void(const std::function<bool()>&)>& wait)
{
    std::vector<CVInbound> messages;
    for (int c = 0; c < kClients; ++c)
        for (int i = 0; i < perClient; ++i)
            messages.push_back(step(c, offset + i));
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < perClient; ++i)
                IPCClient::send(messages[static_cast<std::size_t>(c * perClient + i)], path);
        });
    wait(taken);
    const double took = seconds(Clock::now() - start);
    for (auto& t : clients)
        t.join();
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppDelegate delegate;
    launchApplication(delegate);
    const std::string socket = CVPaths::socket().string();
    auto& presenter = panelOf(delegate);
    waitForPanel(delegate, 10000);

    EventStore& store = delegate.store();
    auto tokens = [&store] {
        long sum = 0;
        for (int c = 0; c < kClients; ++c)
            if (const auto it = store.sessions().find("live-" + std::to_string(c)); it != store.sessions().end())
                sum += it->second.tokensOut;
        return sum;
    };
    auto appWait = [](const std::function<bool()>& done) {
        if (!waitUntil(done, 120000))
            std::fprintf(stderr, "the application did not take every message\n");
    };
    auto floorWait = [](const std::function<bool()>& done) {
        while (!done())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };

    // The sessions start and fill their consoles before anything is timed.
    int offset = 0;
    run(
        socket, kPerClient, offset, [&] { return tokens() >= long{kClients} * kPerClient; }, appWait);
    offset += kPerClient;
    std::printf("warm: %zu sessions known, console of live-0 %zu lines, panel %s\n",
                store.sessions().size(),
                store.sessions().count("live-0") ? store.sessions().at("live-0").console.size() : 0,
                presenter.window() && presenter.window()->isVisible() ? "shown" : "not shown");

    const std::string floorPath = socket + ".floor";
    FloorServer floor(floorPath);
    std::vector<double> appRates, floorRates;
    const double messages = double{kClients} * kPerClient;
    for (int round = 0; round < kRounds; ++round) {
        const long floorTarget = floor.served() + long{kClients} * kPerClient;
        floorRates.push_back(
            messages
            / run(
                floorPath, kPerClient, offset, [&] { return floor.served() >= floorTarget; }, floorWait));
        const long appTarget = tokens() + long{kClients} * kPerClient;
        appRates.push_back(messages
                           / run(
                               socket, kPerClient, offset, [&] { return tokens() >= appTarget; }, appWait));
        offset += kPerClient;
    }
    std::printf("floor: %d rounds of %d messages from %d clients, median %.0f msg/s (min %.0f, max %.0f)\n",
                kRounds,
                kClients * kPerClient,
                kClients,
                median(floorRates),
                *std::min_element(floorRates.begin(), floorRates.end()),
                *std::max_element(floorRates.begin(), floorRates.end()));
    std::printf("app:   %d rounds, median %.0f msg/s (min %.0f, max %.0f)\n",
                kRounds,
                median(appRates),
                *std::min_element(appRates.begin(), appRates.end()),
                *std::max_element(appRates.begin(), appRates.end()));
    std::printf("app / floor (medians): %.2f (goal >= 0.5)\n", median(appRates) / median(floorRates));
    delegate.applicationWillTerminate();
    return 0;
}
