// Intake throughput: 100,000 notify messages for 50 sessions through the event store, with the
// timeline and session saves debounced as in the application. Reports messages per second and
// the resident memory afterwards.
#include "BenchSupport.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/protocol/CVPaths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

using namespace corvelle;
using namespace corvelle::bench;

namespace
{

void BM_UpdateSession(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    std::filesystem::create_directories(CVPaths::data());
    Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));

    ManualScheduler clock;
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    EventStore store(clock, options);

    std::vector<CVInbound> messages;
    const char* events[] = {"PreToolUse", "PostToolUse", "PreToolUse", "PostToolUse", "Notification", "Stop"};
    for (int i = 0; i < 600; ++i) {
        auto m = CVInbound::make(CVMessageType::notify, "claude", events[i % 6]);
        m.sessionId = "session-" + std::to_string(i % 50);
        m.cwd = "/home/user/projects/app-" + std::to_string(i % 50);
        m.tool = "Bash";
        m.detail = "npm test -- --watch=false\nPASS src/app.test.ts\nTests: 42 passed";
        m.tokensIn = 1200;
        messages.push_back(std::move(m));
    }
    long processed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            store.updateSession(messages[static_cast<std::size_t>(i) % messages.size()]);
            // A millisecond per message: the debounced saves fire now and then, as in use.
            clock.advance(0.001);
        }
        processed += 100000;
    }
    state.SetItemsProcessed(processed);
    state.counters["rss_MiB"] = static_cast<double>(residentKiB()) / 1024.0;
    Defaults::resetShared();
}
BENCHMARK(BM_UpdateSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
