#include "app/services/FileThreads.h"

#include "core/base/Log.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvelle
{

// Shared with every thread, so a thread still running a task after its owner went finds it.
struct FileThreads::State
{
    std::mutex lock;
    /// Told when a task is queued or the threads stop.
    std::condition_variable work;
    /// Told when a task ends.
    std::condition_variable ended;
    std::deque<std::function<void()>> queue;
    int maxThreads = 1;
    int threads = 0;
    int idle = 0;
    int running = 0;
    bool stopped = false;
};

FileThreads::FileThreads(int threads)
    : m_state(std::make_shared<State>())
{
    m_state->maxThreads = std::max(1, threads);
}

FileThreads::~FileThreads()
{
    stop(std::chrono::milliseconds(0));
}

FileThreads& FileThreads::shared()
{
    // Never deleted: a read stuck on a hung file system must find its threads however late it
    // ends.
    static FileThreads* threads = new FileThreads(2);
    return *threads;
}

bool FileThreads::run(std::function<void()> task)
{
    std::unique_lock guard(m_state->lock);
    if (m_state->stopped)
        return false;
    m_state->queue.push_back(std::move(task));
    if (m_state->idle > 0) {
        m_state->work.notify_one();
        return true;
    }
    if (m_state->threads >= m_state->maxThreads)
        return true;
    // Counted before it starts, so a second task queued meanwhile does not start a third.
    ++m_state->threads;
    guard.unlock();
    try {
        std::thread([state = m_state] { serve(state); }).detach();
    } catch (const std::system_error& error) {
        // The task waits for the threads there are, or for the start a later task tries.
        logLine(std::string("could not start a file thread: ") + error.what());
        guard.lock();
        --m_state->threads;
    }
    return true;
}

bool FileThreads::stop(std::chrono::milliseconds bound)
{
    std::deque<std::function<void()>> dropped;
    std::unique_lock guard(m_state->lock);
    m_state->stopped = true;
    dropped.swap(m_state->queue);
    m_state->work.notify_all();
    const bool settled = m_state->ended.wait_for(guard, bound, [this] { return m_state->running == 0; });
    if (!settled)
        logLine("file work: " + std::to_string(m_state->running) + " task(s) still running, left to end on their own");
    guard.unlock();
    // What the dropped tasks hold goes here, outside the lock.
    dropped.clear();
    return settled;
}

bool FileThreads::waitForIdle(std::chrono::milliseconds bound)
{
    std::unique_lock guard(m_state->lock);
    return m_state->ended.wait_for(guard, bound, [this] { return m_state->queue.empty() && m_state->running == 0; });
}

int FileThreads::running() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running;
}

void FileThreads::serve(const std::shared_ptr<State>& state)
{
    std::unique_lock guard(state->lock);
    for (;;) {
        ++state->idle;
        state->work.wait(guard, [&] { return state->stopped || !state->queue.empty(); });
        --state->idle;
        if (state->stopped)
            break;
        std::function<void()> task = std::move(state->queue.front());
        state->queue.pop_front();
        ++state->running;
        guard.unlock();
        task();
        // What the task held goes before it counts as ended.
        task = nullptr;
        guard.lock();
        --state->running;
        state->ended.notify_all();
    }
    --state->threads;
}

} // namespace corvelle
