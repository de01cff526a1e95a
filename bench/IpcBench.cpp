// Socket transport, each figure beside the floor of the same work on the same kind of socket:
//   NotifyFrom32Clients  notify messages per second from 32 concurrent clients, against a
//                        minimal server that accepts and reads each connection inline on one
//                        thread and does nothing else (goal: at least 0.8 of the floor);
//   RequestRoundTrip     a request answered at once, against a bare connect-write-read-close
//                        with a minimal server that answers inline (goal: at most 2 times);
//   ThousandWaiting      1,000 requests waiting at once: threads and descriptors they hold, and
//                        whether each is answered exactly once. Run it also under
//                        `prlimit --nofile=1024`, the usual desktop limit.
// Build with -DCORVELLE_BENCH=ON in a Release folder and run bench_Ipc by hand.
#include "BenchSupport.h"
#include "core/base/UniqueFd.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"
#include "core/protocol/UnixSocket.h"
#include "support/RequestingChild.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;
using namespace corvelle::bench;
using corvelle::testing::RequestingChild;

namespace
{

// Client threads in each notify run, so one iteration sends 32 times perClient messages: with the
// argument 200 below, 6,400 to each server.
constexpr int kClients = 32;

std::string tempSocket()
{
    // mkdtemp fills in the X's in place and creates a private folder; the socket goes inside it,
    // so removeSocket can drop the folder and everything in it.
    char pattern[] = "/tmp/cvbench-XXXXXX";
    return std::string(::mkdtemp(pattern)) + "/s.sock";
}

void removeSocket(const std::string& path)
{
    // Errors go into the error_code, so cleanup never throws; this removes the folder with both
    // the server's socket and the ".floor" socket made beside it.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
}

std::size_t entriesIn(const char* folder)
{
    // Used on /proc/self/task to count threads and on /proc/self/fd to count open descriptors;
    // each figure is counted the same way before and after, and only the difference is reported.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

// CPU seconds used so far by this process's thread of the given name (0 when there is none).
double threadCpuSeconds(const std::string& name)
{
    // Each thread has a folder here whose comm file holds its name; the first thread with a
    // matching name is the one measured.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name)
            continue;
        std::ifstream statFile(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        // Fields after the closing parenthesis of the name: state is field 3, utime 14, stime 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        // Counting starts at field 3 and stops after 15, adding only fields 14 and 15 (user and
        // system time in clock ticks); 250 ticks at 100 ticks per second gives 2.5 s.
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::stod(field);
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return 0;
}

CVInbound sampleNotify()
{
    // One message, built once and sent unchanged by every client, so each server parses the same
    // bytes.
    auto message = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    message.tool = "Bash";
    message.detail = "git status --short";
    message.cwd = "/home/user/project";
    return message;
}

// 32 clients, each sending `perClient` notify messages one after another; the time until the
// server has seen every one.
template <typename Received> double notifyRun(const std::string& path, int perClient, Received received)
{
    const auto message = sampleNotify();
    // The count grows across iterations and is never reset, so the wait below is measured from
    // this starting value.
    const long before = received();
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < perClient; ++i)
                IPCClient::send(message, path);
        });
    for (auto& t : clients)
        t.join();
    // A send that has returned may not have been handled yet, so the run ends only when the server
    // has seen all 32 times perClient new messages.
    while (received() < before + static_cast<long>(kClients) * perClient)
        std::this_thread::yield();
    return seconds(Clock::now() - start);
}

void BM_NotifyFrom32Clients(benchmark::State& state)
{
    const int perClient = static_cast<int>(state.range(0));
    const std::string path = tempSocket();
    // Atomic because the handler runs on the server's thread while the main thread polls the
    // count.
    std::atomic<long> received{0};
    // Only the notify handler is given; the request, cancel and last handlers are null.
    IPCServer server(
        path, [&](const CVInbound&) { received.fetch_add(1, std::memory_order_relaxed); }, nullptr, nullptr, nullptr);
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    const std::string floorPath = path + ".floor";
    FloorServer floor(floorPath, "");

    double serverTime = 0;
    double floorTime = 0;
    const double serverCpuBefore = threadCpuSeconds("corvelle-ipc");
    const double floorCpuBefore = threadCpuSeconds("floor");
    for (auto _ : state) {
        // Alternated, so both see the same machine.
        const double s = notifyRun(path, perClient, [&] { return received.load(); });
        const double f = notifyRun(floorPath, perClient, [&] { return floor.served(); });
        serverTime += s;
        floorTime += f;
        // With manual time, only the server's run counts as the iteration's time; the floor's run
        // appears only in the counters.
        state.SetIterationTime(s);
    }
    const double messages = static_cast<double>(state.iterations()) * kClients * perClient;
    state.counters["server_msg_per_s"] = messages / serverTime;
    state.counters["floor_msg_per_s"] = messages / floorTime;
    // The ratio of times is the ratio of throughputs: the floor taking 1.0 s where the server
    // takes 1.25 s gives 0.8, the goal.
    state.counters["of_floor"] = floorTime / serverTime;
    // CPU time of each server's one thread per message: what the loop itself costs.
    state.counters["server_cpu_us"] = (threadCpuSeconds("corvelle-ipc") - serverCpuBefore) / messages * 1e6;
    state.counters["floor_cpu_us"] = (threadCpuSeconds("floor") - floorCpuBefore) / messages * 1e6;
    // Stop the server before deleting its folder.
    server.stop();
    removeSocket(path);
}
// Ten iterations of 6,400 messages each: 64,000 per server.
BENCHMARK(BM_NotifyFrom32Clients)->Arg(200)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// A bare exchange: connect, write the line, read to the end of the stream, close.
bool bareRoundTrip(const std::string& path, const std::string& line)
{
    // UniqueFd closes the socket on every return path.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = makeUnixAddr(path);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0)
        return false;
    if (!sendAll(fd.get(), line))
        return false;
    char buffer[4096];
    ssize_t n;
    std::size_t got = 0;
    // Reads until the server closes the stream (recv returns 0) or fails; success needs only some
    // bytes, and their content is not checked.
    while ((n = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0)
        got += static_cast<std::size_t>(n);
    return got > 0;
}

void BM_RequestRoundTrip(benchmark::State& state)
{
    const std::string path = tempSocket();
    IPCServer server(
        path,
        nullptr,
        [](const std::string&, const CVInbound&, IPCServer::ReplyFunction reply) {
            // The reply is sent inline, so the round trip measures the transport rather than any
            // waiting.
            reply(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
        },
        nullptr,
        nullptr);
    if (!server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    const std::string floorPath = path + ".floor";
    // The floor sends the same encoded reply line, so both servers write the same bytes.
    const std::string answer = encodeReply(CVReply{CVDecision::allow, std::nullopt, std::nullopt}) + "\n";
    FloorServer floor(floorPath, answer);
    const auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    const std::string requestLine = encodeInbound(request) + "\n";

    constexpr int kRounds = 2000;
    double serverTime = 0;
    double floorTime = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            if (!IPCClient::send(request, path, 5)) {
                state.SkipWithError("no reply");
                return;
            }
        }
        const double s = seconds(Clock::now() - start);
        start = Clock::now();
        for (int i = 0; i < kRounds; ++i) {
            if (!bareRoundTrip(floorPath, requestLine)) {
                state.SkipWithError("no floor reply");
                return;
            }
        }
        const double f = seconds(Clock::now() - start);
        serverTime += s;
        floorTime += f;
        // Time per round: 2,000 rounds in 0.1 s give 50 µs.
        state.SetIterationTime(s / kRounds);
    }
    const double rounds = static_cast<double>(state.iterations()) * kRounds;
    state.counters["server_us"] = serverTime / rounds * 1e6;
    state.counters["floor_us"] = floorTime / rounds * 1e6;
    // Server time over floor time; the goal is at most 2.
    state.counters["times_floor"] = serverTime / floorTime;
    server.stop();
    removeSocket(path);
}
BENCHMARK(BM_RequestRoundTrip)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ThousandWaiting(benchmark::State& state)
{
    const std::size_t waiting = static_cast<std::size_t>(state.range(0));
    // Read once and reported as soft_nofile, so a run under prlimit records which limit it had.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (auto _ : state) {
        const std::string path = tempSocket();
        const CVReply allow{CVDecision::allow, std::nullopt, std::nullopt};
        RequestingChild child(path,
                              waiting,
                              encodeInbound(CVInbound::make(CVMessageType::request, "claude", "PreToolUse")) + "\n",
                              encodeReply(allow) + "\n");
        std::mutex mutex;
        // The reply functions are kept, not called, so every request stays waiting; the mutex is
        // needed because the handler runs on the server's thread.
        std::vector<IPCServer::ReplyFunction> replies;
        std::atomic<long> cancels{0};
        // Counted before the server exists, so threads_added includes every thread the server
        // starts, not only those per request.
        const std::size_t threadsBefore = entriesIn("/proc/self/task");
        IPCServer server(
            path,
            nullptr,
            [&](const std::string&, const CVInbound&, IPCServer::ReplyFunction reply) {
                std::lock_guard lock(mutex);
                replies.push_back(std::move(reply));
            },
            [&](const std::string&) { cancels.fetch_add(1); },
            nullptr);
        if (!server.start()) {
            state.SkipWithError("server did not start");
            return;
        }
        // Counted after start, so the listening socket is in the baseline and the difference is
        // what the waiting connections hold.
        const std::size_t descriptorsBefore = entriesIn("/proc/self/fd");
        const auto start = Clock::now();
        child.go();
        // Polls each millisecond until every request is held, giving up after 60 s.
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (replies.size() >= waiting)
                    break;
            }
            if (Clock::now() - start > std::chrono::seconds(60)) {
                state.SkipWithError("the requests did not all arrive");
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double arrived = seconds(Clock::now() - start);
        const std::size_t threadsWaiting = entriesIn("/proc/self/task");
        const std::size_t descriptorsWaiting = entriesIn("/proc/self/fd");
        const auto answering = Clock::now();
        std::vector<IPCServer::ReplyFunction> taken;
        {
            std::lock_guard lock(mutex);
            // Copied under the lock so that the replies, which write to sockets, are sent without
            // holding it.
            taken = replies;
        }
        for (const auto& reply : taken) {
            reply(allow);
            reply(CVReply{CVDecision::deny, std::nullopt, std::nullopt}); // ignored: the first wins
        }
        // If no result comes within 60 s, the counter shows -2.
        const int answeredOnce = child.result(std::chrono::seconds(60)).value_or(-2);
        const double answered = seconds(Clock::now() - answering);
        // The iteration's time covers both the arrival of every request and the answering of all
        // of them.
        state.SetIterationTime(arrived + answered);
        state.counters["soft_nofile"] = static_cast<double>(limit.rlim_cur);
        state.counters["threads_added"] = static_cast<double>(threadsWaiting) - static_cast<double>(threadsBefore);
        // A thousand extra descriptors for a thousand waiting requests gives 1.0.
        state.counters["fds_per_request"] =
            (static_cast<double>(descriptorsWaiting) - static_cast<double>(descriptorsBefore)) / waiting;
        state.counters["answered_once"] = answeredOnce;
        state.counters["cancelled"] = static_cast<double>(cancels.load());
        state.counters["arrive_ms"] = arrived * 1e3;
        state.counters["answer_ms"] = answered * 1e3;
        // Each iteration makes its own socket folder, so each one stops its server and removes
        // that folder.
        server.stop();
        removeSocket(path);
    }
}
BENCHMARK(BM_ThousandWaiting)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The library's main runs every benchmark registered above.
BENCHMARK_MAIN();
