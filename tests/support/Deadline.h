#pragma once

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvelle::testing
{

/// Runs `call` on a thread of its own and waits up to `limit` for it to end. A call still running
/// then counts as hung, and is freed rather than left to hang the suite: every named pipe in
/// `pipes` gets a reader and a writer that come and go (a reader blocked in its open or read sees
/// the end of the pipe, a writer's open completes and what it writes is drained) until the call
/// ends. True when the call ended within the limit.
inline bool endsWithin(std::chrono::milliseconds limit,
                       const std::function<void()>& call,
                       const std::vector<std::filesystem::path>& pipes = {})
{
    std::packaged_task<void()> task(call);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    const bool inTime = done.wait_for(limit) == std::future_status::ready;
    if (!inTime) {
        std::vector<int> readers;
        for (const auto& pipe : pipes)
            readers.push_back(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        char sink[65536];
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            for (std::size_t i = 0; i < pipes.size(); ++i) {
                const int writer = ::open(pipes[i].c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (writer >= 0)
                    ::close(writer);
                if (readers[i] >= 0)
                    while (::read(readers[i], sink, sizeof sink) > 0) {
                    }
            }
        }
        for (const int reader : readers)
            if (reader >= 0)
                ::close(reader);
    }
    runner.join();
    return inTime;
}

} // namespace corvelle::testing
