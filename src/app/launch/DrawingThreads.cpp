#include "app/launch/DrawingThreads.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvelle
{

bool startDrawingThreads(std::chrono::milliseconds bound)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    // Threads that never expire are never started again.
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();

    // Shared with the tasks: one left waiting on a thread that started late must still find it.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        int started = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    // Each task holds its thread until all have started, so the pool cannot reuse an idle thread
    // for the next task and must start one thread per task.
    for (int i = 0; i < count; ++i) {
        pool->start([gate] {
            std::unique_lock guard(gate->lock);
            ++gate->started;
            gate->changed.notify_all();
            gate->changed.wait(guard, [&] { return gate->open; });
        });
    }
    std::unique_lock guard(gate->lock);
    const bool all = gate->changed.wait_for(guard, bound, [&] { return gate->started == count; });
    gate->open = true;
    gate->changed.notify_all();
    return all;
}

} // namespace corvelle
