#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvelle
{

/// One thread running work items in the order they were queued. Destruction runs what is
/// still queued (it holds the latest state to be written), then joins the thread. Work queued
/// with `async` that throws is logged and the queue goes on with the next.
class SerialQueue
{
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    /// Queues the work and returns at once.
    void async(std::function<void()> work);
    /// Queues the work behind everything already queued and returns when it has run;
    /// rethrows what it threw on the caller's thread.
    void sync(std::function<void()> work);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // last, so it starts after the members it uses exist
};

} // namespace corvelle
