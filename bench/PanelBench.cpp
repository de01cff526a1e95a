// The notch panel in the running application, on a real X server (run it through
// bench/panel.sh, which starts a private Xvfb and temporary folders):
//   latency  time from a permission request written to the socket to the first paint of its
//            approval card in the expanded panel, median and spread of 50;
//   idle     the application's CPU time and wake-ups over 60 s with 20 known sessions and
//            nothing pending (the panel's timers must stay quiet);
//   memory   resident memory with the expanded panel on screen.
// Build with -DCORVELLE_BENCH=ON in a Release folder; not run by CI.
#include "BenchSupport.h"
#include "app/launch/AppDelegate.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/views/ApprovalCard.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVPaths.h"
#include "core/protocol/IPCClient.h"
#include "support/ControlRoadForTests.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace corvelle;
using namespace corvelle::bench;

namespace
{

/// Notes the moment of the first paint of an approval card after it is armed. The card is what
/// the user waits for; the window itself is not repainted when only its children change.
class PaintWatch final : public QObject
{
public:
    bool armed = false;
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint && !painted && qobject_cast<ApprovalCard*>(watched))
            painted = Clock::now();
        return QObject::eventFilter(watched, event);
    }
};

std::string
message(CVMessageType type, const std::string& event, const std::string& session, const std::string& command)
{
    auto m = CVInbound::make(type, "claude", event);
    m.sessionId = session;
    m.cwd = "/tmp/bench-project";
    if (type == CVMessageType::request) {
        m.tool = "Bash";
        m.detail = command;
    }
    return encodeInbound(m);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    AppDelegate delegate;
    launchApplication(delegate);
    const std::string socket = CVPaths::socket().string();
    auto& presenter = panelOf(delegate);
    waitForPanel(delegate, 5000);
    QWidget* window = presenter.window();
    PaintWatch watch;
    app.installEventFilter(&watch);

    // --- latency
    std::vector<double> latencies;
    for (int i = 0; i < 50; ++i) {
        const auto compactFrame = presenter.targetGeometry();
        spinUntil([&] { return window->geometry() == compactFrame; }, 3000);
        spinFor(50);
        watch.painted.reset();
        watch.armed = true;
        const std::string line = message(CVMessageType::request,
                                         "PermissionRequest",
                                         "bench-" + std::to_string(i),
                                         "rm -rf /tmp/bench-project/build");
        Clock::time_point sent;
        std::thread agent([&] {
            sent = Clock::now();
            (void)IPCClient::sendRaw(line, socket, 30, true);
        });
        // The card is built and painted within the same turn of the event loop that expands the
        // panel, so the watch is armed before the request goes out; the last card is gone by now.
        const bool expanded = spinUntil([&] { return watch.painted.has_value(); }, 10000);
        watch.armed = false;
        if (expanded)
            latencies.push_back(std::chrono::duration<double, std::milli>(*watch.painted - sent).count());
        if (i == 0)
            std::printf("memory: resident %ld KiB with the expanded panel shown\n", residentKiB());
        while (!delegate.store().pending().empty())
            delegate.store().resolve(testRoad(), delegate.store().pending().front(), CVDecision::deny);
        spinUntil([&] { return presenter.state() == NotchWindowPresenter::State::compact; }, 5000);
        agent.join();
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf("latency: %zu runs, median %.1f ms, min %.1f ms, 90th %.1f ms, max %.1f ms\n",
                    latencies.size(),
                    latencies[latencies.size() / 2],
                    latencies.front(),
                    latencies[latencies.size() * 9 / 10],
                    latencies.back());

    // --- idle: 20 sessions that have finished their turn, nothing pending.
    for (int i = 0; i < 20; ++i) {
        const std::string session = "idle-" + std::to_string(i);
        (void)IPCClient::sendRaw(message(CVMessageType::notify, "UserPromptSubmit", session, ""), socket, 5, false);
        (void)IPCClient::sendRaw(message(CVMessageType::notify, "Stop", session, ""), socket, 5, false);
    }
    // Past the finished notice and the dwell.
    spinFor(12000);
    std::printf("idle: %zu sessions known, %zu pending, panel %s\n",
                delegate.store().sessions().size(),
                delegate.store().pending().size(),
                presenter.state() == NotchWindowPresenter::State::compact ? "compact" : "not compact");
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    // The event loop runs as in the application: it sleeps until a timer or an event is due.
    QTimer::singleShot(60000, &app, [] { QCoreApplication::quit(); });
    QApplication::exec();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    auto cpu = [](const rusage& r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("idle: %.1f s, CPU %.3f s (%.3f %%), %ld voluntary context switches (%.2f per second)\n",
                wall,
                cpu(after) - cpu(before),
                100.0 * (cpu(after) - cpu(before)) / wall,
                after.ru_nvcsw - before.ru_nvcsw,
                (after.ru_nvcsw - before.ru_nvcsw) / wall);
    std::printf("memory: resident %ld KiB at the end\n", residentKiB());
    delegate.applicationWillTerminate();
    return 0;
}
