#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace corvelle
{

/// Cancels a scheduled task; copies share one task. Dropping the handle does not cancel.
class TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<bool> cancelled)
        : m_cancelled(std::move(cancelled))
    {
    }
    void cancel()
    {
        if (m_cancelled)
            *m_cancelled = true;
    }
    bool valid() const
    {
        return m_cancelled != nullptr;
    }

private:
    std::shared_ptr<bool> m_cancelled;
};

/// Time and delayed work for the objects of one thread. The application runs it on its event
/// loop; tests step a manual one so delays of seconds pass in no time.
class Scheduler
{
public:
    virtual ~Scheduler() = default;

    /// Seconds since 1970.
    virtual double now() const = 0;
    /// Runs `task` once, `delaySeconds` from now, unless cancelled first.
    virtual TaskHandle after(double delaySeconds, std::function<void()> task) = 0;
    /// Runs `task` every `intervalSeconds` until cancelled.
    virtual TaskHandle every(double intervalSeconds, std::function<void()> task) = 0;
};

/// A scheduler whose clock moves only when told to; due tasks run in time order.
class ManualScheduler : public Scheduler
{
public:
    explicit ManualScheduler(double start = 1'800'000'000.0)
        : m_now(start)
    {
    }

    double now() const override
    {
        return m_now;
    }
    TaskHandle after(double delaySeconds, std::function<void()> task) override;
    TaskHandle every(double intervalSeconds, std::function<void()> task) override;

    /// Moves the clock forward, running every task that falls due on the way.
    void advance(double seconds);
    /// Number of tasks waiting (not cancelled).
    std::size_t waiting() const;

private:
    struct Entry
    {
        double due;
        unsigned long long order;
        double interval; // 0 for one-shot tasks
        std::function<void()> task;
        std::shared_ptr<bool> cancelled;
    };

    double m_now;
    unsigned long long m_order = 0;
    std::vector<Entry> m_entries;
};

} // namespace corvelle
