#include "app/services/BackgroundWork.h"

#include "core/base/Log.h"
#include "platform/GuiThread.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace corvelle
{

// Shared with every job, so a job that outlives its owner still finds it.
struct BackgroundWork::State
{
    std::mutex lock;
    std::condition_variable ended;
    /// Null once stopped: results are dropped from then on.
    QObject* receiver = nullptr;
    bool waited = false;
    int running = 0;
};

BackgroundWork::BackgroundWork(QObject* receiver)
    : m_state(std::make_shared<State>())
{
    m_state->receiver = receiver;
}

BackgroundWork::~BackgroundWork()
{
    stop(kDefaultWait);
}

bool BackgroundWork::run(Job job)
{
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard guard(state->lock);
        if (!state->receiver)
            return false;
        ++state->running;
    }
    auto body = [state, job = std::move(job)]() mutable {
        Apply apply = job();
        job = nullptr; // what the job held goes before the job counts as ended
        // Posted under the lock that `stop` takes, so the receiver cannot go away during the post;
        // an event still queued when it does go is dropped with it.
        std::unique_lock guard(state->lock);
        if (state->receiver && apply) {
            GuiThread::postTo(state->receiver, [state, apply = std::move(apply)] {
                {
                    std::lock_guard check(state->lock);
                    if (!state->receiver)
                        return;
                }
                apply();
            });
        }
        --state->running;
        state->ended.notify_all();
        guard.unlock();
        // A result that was not posted is freed here, outside the lock.
        apply = nullptr;
    };
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& error) {
        logLine(std::string("could not start background work: ") + error.what());
        std::lock_guard guard(state->lock);
        --state->running;
        state->ended.notify_all();
        return false;
    }
    return true;
}

bool BackgroundWork::stop(std::chrono::milliseconds bound)
{
    std::unique_lock guard(m_state->lock);
    m_state->receiver = nullptr;
    if (m_state->waited)
        return m_state->running == 0;
    m_state->waited = true;
    if (m_state->ended.wait_for(guard, bound, [this] { return m_state->running == 0; }))
        return true;
    logLine("background work: " + std::to_string(m_state->running) + " job(s) still running, left to end on their own");
    return false;
}

int BackgroundWork::running() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->running;
}

} // namespace corvelle
