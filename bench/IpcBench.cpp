// Socket transport throughput: notify messages per second from 32 concurrent clients, and the
// round trip of one request that the application answers at once.
#include "core/protocol/IPCClient.h"
#include "core/protocol/IPCServer.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvelle;

namespace
{

std::string tempSocket()
{
    char pattern[] = "/tmp/cvbench-XXXXXX";
    return std::string(::mkdtemp(pattern)) + "/s.sock";
}

void BM_NotifyFrom32Clients(benchmark::State& state)
{
    const std::string path = tempSocket();
    std::atomic<long> received{0};
    IPCServer server(
        path, [&](const CVInbound&) { received.fetch_add(1, std::memory_order_relaxed); }, nullptr, nullptr, nullptr);
    if (server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    auto message = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    message.tool = "Bash";
    message.detail = "git status --short";
    message.cwd = "/home/user/project";
    const int perClient = static_cast<int>(state.range(0));
    long sent = 0;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < 32; ++c)
            clients.emplace_back([&] {
                for (int i = 0; i < perClient; ++i)
                    IPCClient::send(message, path);
            });
        for (auto& t : clients)
            t.join();
        sent += 32L * perClient;
        while (received.load() < sent)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(sent);
    server.stop();
}
BENCHMARK(BM_NotifyFrom32Clients)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RequestRoundTrip(benchmark::State& state)
{
    const std::string path = tempSocket();
    IPCServer server(
        path,
        nullptr,
        [](const std::string&, const CVInbound&, IPCServer::ReplyFunction reply) {
            reply(CVReply{CVDecision::allow, std::nullopt, std::nullopt});
        },
        nullptr,
        nullptr);
    if (server.start()) {
        state.SkipWithError("server did not start");
        return;
    }
    const auto request = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    for (auto _ : state) {
        auto reply = IPCClient::send(request, path, 5);
        if (!reply)
            state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
    server.stop();
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
