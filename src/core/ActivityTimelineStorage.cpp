#include "core/ActivityTimelineStorage.h"

#include "core/FileIO.h"
#include "core/Json.h"
#include "core/Log.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace corvelle
{

// One thread draining a queue of work items in order.
struct ActivityTimelineStorage::Worker
{
    Worker()
        : thread([this] { run(); })
    {
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(work));
        }
        wake.notify_one();
    }

    void run()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                // Queued saves still run after the stop request: they hold the latest state.
                if (queue.empty())
                    return;
                work = std::move(queue.front());
                queue.pop_front();
            }
            work();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread; // last, so it starts after the members it uses exist
};

ActivityTimelineStorage::ActivityTimelineStorage(std::filesystem::path url)
    : m_url(std::move(url))
    , m_worker(std::make_unique<Worker>())
{
}

ActivityTimelineStorage::~ActivityTimelineStorage() = default;

ActivityTimeline ActivityTimelineStorage::load(double now)
{
    ActivityTimeline result;
    sync([&] {
        struct stat st
        {
        };
        if (::lstat(m_url.c_str(), &st) != 0)
            return;
        const auto content = readFile(m_url);
        const auto json = content ? parseJson(*content) : std::nullopt;
        ActivityTimeline stored;
        if (json && readJson(*json, stored)) {
            result = ActivityTimeline(stored.entries(), now);
            return;
        }
        std::error_code ec;
        std::filesystem::rename(m_url, m_url.string() + ".bad", ec);
        if (ec)
            logLine("could not move aside unreadable activity timeline " + m_url.string() + ": " + ec.message());
    });
    return result;
}

void ActivityTimelineStorage::save(const ActivityTimeline& timeline)
{
    async([snapshot = timeline, url = m_url] { write(snapshot, url); });
}

void ActivityTimelineStorage::flush(const ActivityTimeline& timeline)
{
    sync([&] { write(timeline, m_url); });
}

void ActivityTimelineStorage::async(std::function<void()> work)
{
    m_worker->post(std::move(work));
}

void ActivityTimelineStorage::sync(std::function<void()> work)
{
    // The queued item shares the task, so the worker never touches it after the caller returns.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    m_worker->post([task] { (*task)(); });
    // Rethrows whatever the work threw, on the caller's thread.
    done.get();
}

void ActivityTimelineStorage::write(const ActivityTimeline& timeline, const std::filesystem::path& url)
{
    // The timeline holds agent text and command output: owner-only.
    const auto written = writeFileAtomic(url, dumpJson(toJson(timeline)), 0600);
    if (!written)
        logLine("could not save activity timeline: " + written.error().message);
}

} // namespace corvelle
