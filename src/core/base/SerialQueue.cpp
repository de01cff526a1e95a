#include "core/base/SerialQueue.h"

#include "core/base/Log.h"

#include <exception>
#include <future>
#include <memory>

namespace corvelle
{

SerialQueue::SerialQueue()
    : m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(std::function<void()> work)
{
    // The queued item shares the task, so the worker never touches it after the caller returns.
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    auto done = task->get_future();
    async([task] { (*task)(); });
    done.get();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            work = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // One failed write (a full disk, an allocation refused) must not end the process, nor the
        // writes queued behind it.
        try {
            work();
        } catch (const std::exception& error) {
            logLine(std::string("queued work failed: ") + error.what());
        } catch (...) {
            logLine("queued work failed");
        }
    }
}

} // namespace corvelle
