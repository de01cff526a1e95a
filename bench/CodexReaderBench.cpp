// Codex activity reader: first-scan throughput over 32 logs of 4 MiB each (the most files and
// the read budget of one pass), and the cost of a pass when no log has changed.
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/codex/CodexActivityReader.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

using namespace corvelle;

namespace
{

namespace fs = std::filesystem;

// Together, 32 logs of 4 MiB make 128 MiB per first scan.
constexpr int kLogs = 32;
constexpr std::size_t kLogSize = 4 * 1024 * 1024;

// A seeded Mersenne Twister, so a given seed always yields the same text.
class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_random(seed)
    {
    }

    // Random characters from the 64-letter alphabet, used for the encrypted content and the call
    // ids.
    std::string base64(std::size_t length)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out(length, 'A');
        for (auto& c : out)
            c = kAlphabet[m_random() % 64];
        return out;
    }

    /// Text shaped like tool output: source lines, quotes, tabs and the odd terminal colour code.
    std::string output(std::size_t length)
    {
        static const char* kLines[] = {
            "    return std::nullopt;",
            "src/core/Json.cpp:42:5: note: in expansion of macro \"CHECK\"",
            "\tmodified:   tests/core/ReaderTest.cpp",
            "\x1b[32mPASS\x1b[0m  tests/unit/parser.test.ts (12 ms)",
            "drwxr-xr-x  5 user staff   160 Dec 14 10:02 build",
            "fn apply(&mut self, record: &Record) -> Result<(), Error> {",
            "error[E0308]: mismatched types: expected `u64`, found `usize`",
        };
        std::string out;
        // Whole lines are appended until the length is reached, then the last one is cut, so the
        // text may end mid-line with no newline.
        while (out.size() < length) {
            out += kLines[m_random() % std::size(kLines)];
            out += '\n';
        }
        out.resize(length);
        return out;
    }

    // Inclusive at both ends: pick(2, 6) is 2 + r % 5, one of 2 to 6.
    std::size_t pick(std::size_t low, std::size_t high)
    {
        return low + m_random() % (high - low + 1);
    }

private:
    std::mt19937 m_random;
};

// The token_count payload that ends each tool call: usage totals, the context window and the
// primary rate limit.
Json tokenCount()
{
    Json usage = {{"input_tokens", 120000}, {"output_tokens", 5400}};
    Json info = {{"total_token_usage", usage}, {"model_context_window", 272000}};
    Json primary = {{"used_percent", 12.5}, {"window_minutes", 300}};
    Json limits = {{"primary", primary}};
    return {{"type", "token_count"}, {"info", info}, {"rate_limits", limits}};
}

// One JSONL record: the compact dump of timestamp, type and payload, ended by a newline.
std::string line(const std::string& when, const std::string& type, const Json& payload)
{
    return dumpJson({{"timestamp", when}, {"type", type}, {"payload", payload}}) + "\n";
}

/// One log of exactly `size` bytes with the record mix of a real Codex session: each turn has a
/// prompt, context, reasoning, several tool calls with their output and token counts, and a reply.
std::string makeLog(int index, std::size_t size, double now)
{
    // Seeding with index + 1 makes every log different, yet the same on every run.
    Generator gen(static_cast<unsigned>(index) + 1);
    // Every record carries one time, a minute before `now`.
    const std::string when = formatIso8601(now - 60, true);
    // Session ids differ only in their last group, which is the index added to a twelve-digit
    // base.
    const std::string id = "0199c0de-0000-7000-8000-" + std::to_string(100000000000 + index);
    std::string log = line(when,
                           "session_meta",
                           {{"id", id},
                            {"timestamp", when},
                            {"cwd", "/home/user/project-" + std::to_string(index)},
                            {"originator", "codex_cli_rs"},
                            {"cli_version", "0.172.0"},
                            {"instructions", gen.output(6000)}});
    // Each turn is built whole in `turn` and appended only if it fits, so the log holds only
    // complete turns.
    std::string turn;
    int call = 0;
    while (true) {
        turn.clear();
        const std::string prompt = "Please fix the failing test in parser " + std::to_string(call);
        turn += line(when, "event_msg", {{"type", "task_started"}, {"turn_id", std::to_string(call)}});
        turn += line(when,
                     "response_item",
                     {{"type", "message"},
                      {"role", "user"},
                      {"content", Json::array({{{"type", "input_text"}, {"text", prompt}}})}});
        turn += line(when, "event_msg", {{"type", "user_message"}, {"message", prompt}});
        turn += line(when,
                     "turn_context",
                     {{"cwd", "/home/user/project"}, {"approval_policy", "on-request"}, {"model", "gpt-5-codex"}});
        // Two to six tool calls per turn; `call` keeps counting across turns, so prompts and turn
        // ids do not repeat.
        const std::size_t calls = gen.pick(2, 6);
        for (std::size_t k = 0; k < calls; ++k, ++call) {
            const std::string callId = "call_" + gen.base64(24);
            turn += line(when,
                         "response_item",
                         {{"type", "reasoning"},
                          {"summary", Json::array()},
                          {"encrypted_content", gen.base64(gen.pick(1500, 6000))}});
            turn += line(when, "event_msg", {{"type", "agent_reasoning"}, {"text", gen.output(gen.pick(100, 400))}});
            turn += line(
                when,
                "response_item",
                {{"type", "function_call"},
                 {"name", "shell"},
                 {"call_id", callId},
                 {"arguments", dumpJson({{"command", {"bash", "-lc", "rg -n parse src"}}, {"timeout_ms", 10000}})}});
            // The arguments and the output are JSON dumped to strings inside the outer record, so
            // their quotes and newlines are escaped a second time.
            turn +=
                line(when,
                     "response_item",
                     {{"type", "function_call_output"},
                      {"call_id", callId},
                      {"output",
                       dumpJson({{"output", gen.output(gen.pick(500, 12000))}, {"metadata", {{"exit_code", 0}}}})}});
            turn += line(when, "event_msg", tokenCount());
        }
        const std::string reply = gen.output(gen.pick(300, 1500));
        turn += line(when,
                     "response_item",
                     {{"type", "message"},
                      {"role", "assistant"},
                      {"content", Json::array({{{"type", "output_text"}, {"text", reply}}})}});
        turn += line(when, "event_msg", {{"type", "agent_message"}, {"message", reply}});
        turn += line(when, "event_msg", {{"type", "task_complete"}, {"last_agent_message", reply}});
        // 200 bytes are held back for the pad record; the first turn that would cross that line
        // ends the loop and is dropped.
        if (log.size() + turn.size() + 200 > size)
            break;
        log += turn;
    }
    // Pad with one ignored record so the log is exactly `size` bytes.
    std::string pad = line(when, "event_msg", {{"type", "token_count"}, {"pad", ""}});
    // find gives the start of the 7 characters `"pad":"`, so the 'p's go between the empty value's
    // quotes, size - log.size() - pad.size() of them, making the log exactly `size` bytes. This
    // relies on the 200 bytes held back being more than the empty pad record.
    pad.insert(pad.find("\"pad\":\"") + 7, std::string(size - log.size() - pad.size(), 'p'));
    log += pad;
    return log;
}

// Builds the log tree once, in a fresh temporary folder, and removes it on destruction; `bytes` is
// the sum of all log sizes.
struct Logs
{
    fs::path temp;
    fs::path root;
    std::uint64_t bytes = 0;

    Logs()
    {
        char pattern[] = "/tmp/codex-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place and creates the folder, so each process gets its
        // own tree.
        temp = ::mkdtemp(pattern);
        root = temp / "sessions";
        // The logs sit in year, month and day folders under `root`, the folder the reader is
        // given.
        const fs::path day = root / "2026" / "12" / "14";
        fs::create_directories(day);
        const double now = nowUnix();
        for (int i = 0; i < kLogs; ++i) {
            const std::string log = makeLog(i, kLogSize, now);
            // Binary mode, so the bytes on disk equal log.size().
            std::ofstream(day / ("rollout-2026-12-14T10-00-00-" + std::to_string(i) + ".jsonl"), std::ios::binary)
                << log;
            bytes += log.size();
        }
    }
    ~Logs()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(temp, ec);
    }
};

// Built on first use and shared by both benchmarks; each calls it before its timed loop, so
// generating 128 MiB is never timed.
const Logs& logs()
{
    static const Logs instance;
    return instance;
}

/// Bytes this process has received from read() and pread() so far.
std::uint64_t bytesRead(std::uint64_t& ownRead)
{
    char text[1024];
    // The rchar field counts bytes this process got from read calls, this probe's own read
    // included.
    const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
    if (fd >= 0)
        ::close(fd);
    if (n <= 0)
        return 0;
    // Reports how much this probe itself read, so the caller can take it out of the next reading.
    ownRead = static_cast<std::uint64_t>(n);
    text[n] = '\0';
    const char* rchar = std::strstr(text, "rchar:");
    // strtoull skips the spaces after "rchar:"; the result is 0 when the field is missing or the
    // file could not be read.
    return rchar ? std::strtoull(rchar + 6, nullptr, 10) : 0;
}

void BM_FirstScan(benchmark::State& state)
{
    const Logs& data = logs();
    std::size_t snapshots = 0;
    for (auto _ : state) {
        // A new reader in each iteration, so every pass is a first scan with nothing kept from
        // before.
        CodexActivityReader reader(data.root);
        const auto result = reader.scan(nowUnix());
        snapshots = result.size();
        benchmark::DoNotOptimize(result);
    }
    // Only the last iteration's result is checked: it must hold one snapshot per log.
    if (snapshots != kLogs)
        state.SkipWithError("not every log gave a snapshot");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes));
    // The megabytes of one iteration, as a rate over the measured time, give the throughput in
    // MB/s.
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(data.bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time, so time the reader spends blocked on the files counts too.
BENCHMARK(BM_FirstScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnchangedPass(benchmark::State& state)
{
    const Logs& data = logs();
    CodexActivityReader reader(data.root);
    // An untimed first scan, so every timed pass finds the logs already read and unchanged.
    reader.scan(nowUnix());
    std::uint64_t probe = 0;
    const std::uint64_t before = bytesRead(probe);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.scan(nowUnix()));
    std::uint64_t ignored = 0;
    const std::uint64_t after = bytesRead(ignored);
    // The probe's own read of /proc/self/io is counted in `after`; take it out.
    state.counters["file_bytes_read_per_pass"] =
        static_cast<double>(after - before - probe) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UnchangedPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
