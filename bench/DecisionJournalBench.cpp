// A long run's decisions journal: 200,000 answers journaled on the deciding thread, each record
// taken by the timeline, their counts written and the timeline saved every thousand answers (the
// save queued half a thousand answers before it lands), as the store does. Reports the answers per
// second and the largest the file grew to.
#include "core/records/DecisionJournal.h"

#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace corvelle;

namespace
{

void BM_JournalLongRun(benchmark::State& state)
{
    QTemporaryDir folder;
    const std::filesystem::path base = folder.path().toStdString();
    const int answers = static_cast<int>(state.range(0));
    std::uint64_t largest = 0;
    std::uint64_t last = 0;
    for (auto _ : state) {
        DecisionJournal journal(base / "decisions.journal");
        std::vector<std::string> batch;
        for (int i = 0; i < answers; ++i) {
            const std::string id = "decision-" + std::to_string(i);
            const ActivityTimelineEntry entry(id,
                                              1'800'000'000.0 + i,
                                              "session-" + std::to_string(i % 50),
                                              "claude",
                                              ActivityTimelineEntry::Origin::hook,
                                              ActivityTimelineEntry::Kind::approvalDecision,
                                              "Allowed once",
                                              std::string("npm test -- --watch=false"),
                                              std::string("Bash"),
                                              std::string("allow"));
            (void)journal.recordNow(entry, "approved");
            journal.inTimeline(id);
            batch.push_back(id);
            if (batch.size() == 1000) {
                (void)journal.markCounting(batch, base / "stats-2058-01.json", {{"15", {{"approved", i + 1}}}});
                journal.counted(batch);
                journal.timelineSaved(journal.timelineMark() - 500);
                batch.clear();
            }
            largest = std::max(largest, journal.fileSize());
        }
        last = std::filesystem::file_size(base / "decisions.journal");
    }
    state.SetItemsProcessed(state.iterations() * answers);
    state.counters["largest_KiB"] = static_cast<double>(largest) / 1024.0;
    state.counters["last_KiB"] = static_cast<double>(last) / 1024.0;
}
BENCHMARK(BM_JournalLongRun)->Arg(200'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
