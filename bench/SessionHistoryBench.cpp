// Session history: loading 30 entries per agent over 2,000 transcripts of 1 MiB each (1,000 per
// agent), with no cache (every needed file parsed) and with the cache of an earlier load; and the
// worst case in which no transcript holds a prompt, so every file is read up to its budget.
// The floor beside each: reading the same bytes with plain read() calls.
#include "core/base/Json.h"
#include "core/history/SessionHistory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvelle;

namespace
{

namespace fs = std::filesystem;

constexpr int kPerAgent = 1000;
constexpr std::size_t kFileSize = 1u << 20;

struct Tree
{
    fs::path home;
    std::vector<fs::path> files;
};

// One transcript: a metadata line with the folder, a user prompt (unless `withPrompt` is false),
// then tool output up to 1 MiB.
std::string transcript(bool withPrompt, int n)
{
    std::string body = dumpJson({{"type", "system"}, {"cwd", "/work/project-" + std::to_string(n % 17)}}) + "\n";
    if (withPrompt)
        body += dumpJson({{"type", "user"}, {"message", {{"role", "user"}, {"content", "task " + std::to_string(n)}}}})
                + "\n";
    const std::string output =
        dumpJson({{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", std::string(4000, 'o')}}}})
        + "\n";
    while (body.size() + output.size() < kFileSize)
        body += output;
    return body;
}

Tree& tree(bool withPrompt)
{
    static Tree trees[2];
    Tree& t = trees[withPrompt ? 1 : 0];
    if (!t.home.empty())
        return t;
    t.home = fs::temp_directory_path() / (withPrompt ? "cv-history-bench-prompts" : "cv-history-bench-misses");
    // The tree takes a while to write; a complete one from an earlier run is used again.
    const bool complete = fs::exists(t.home / "complete");
    for (int i = 0; i < kPerAgent; ++i) {
        const auto claude =
            t.home / ".claude/projects" / ("-work-p" + std::to_string(i % 40)) / ("c" + std::to_string(i) + ".jsonl");
        const auto codex = t.home / ".codex/sessions/2026/12" / std::to_string(i % 28)
                           / ("rollout-2026-12-14T09-00-00-0000" + std::to_string(1000 + i) + "-a-b-c-d.jsonl");
        for (const auto& path : {claude, codex}) {
            if (!complete) {
                fs::create_directories(path.parent_path());
                std::ofstream(path, std::ios::binary) << transcript(withPrompt, i);
            }
            t.files.push_back(path);
        }
    }
    std::ofstream(t.home / "complete") << "";
    return t;
}

void load(benchmark::State& state, bool withPrompt, bool cached)
{
    Tree& t = tree(withPrompt);
    const fs::path cache = t.home / "history-cache.json";
    if (cached)
        SessionHistory(t.home, cache).load(30);
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            fs::remove(cache);
            state.ResumeTiming();
        }
        SessionHistory history(t.home, cache);
        benchmark::DoNotOptimize(history.load(30));
    }
}

// Reads the first `chunks` MiB of as many files as a load would open.
void floorRead(benchmark::State& state, bool withPrompt, std::size_t files)
{
    Tree& t = tree(withPrompt);
    std::vector<char> buffer(kFileSize);
    for (auto _ : state) {
        for (std::size_t i = 0; i < files && i < t.files.size(); ++i) {
            const int fd = ::open(t.files[i].c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
            ::close(fd);
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(load, prompts_cold, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, prompts_cached, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floorRead, read_60_files, true, 60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, no_prompts_cold, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(load, no_prompts_cached, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(floorRead, read_2000_files, false, 2000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
