#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace corvelle
{

/// The one way to follow a delayed task: the task runs only while its handle lives. Dropping the
/// handle, or giving it another task, cancels the task it held; moving it moves the task along.
/// An owner keeps the handles of its tasks as members, so none of them runs once it is gone.
class [[nodiscard]] TaskHandle
{
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<bool> cancelled)
        : m_cancelled(std::move(cancelled))
    {
    }
    TaskHandle(TaskHandle&& other) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancelled = std::move(other.m_cancelled);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle()
    {
        cancel();
    }

    /// The task does not run (again); the handle then holds none.
    void cancel()
    {
        if (m_cancelled)
            *m_cancelled = true;
        m_cancelled.reset();
    }
    /// Holds a task that has not been cancelled (it may have run already).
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

/// Delayed tasks an object starts without following each one: they run only while the group
/// lives, so an owner that keeps the group as a member never sees one of them run after it is gone.
class TaskGroup
{
public:
    explicit TaskGroup(Scheduler& scheduler)
        : m_scheduler(scheduler)
    {
    }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    /// Runs `task` once, `delaySeconds` from now, unless the group is gone or cleared first.
    void after(double delaySeconds, std::function<void()> task);
    /// Cancels every task of the group not yet run.
    void clear()
    {
        m_tasks.clear();
    }
    /// Tasks waiting to run.
    std::size_t size() const
    {
        return m_tasks.size();
    }

private:
    Scheduler& m_scheduler;
    std::map<unsigned long long, TaskHandle> m_tasks;
    unsigned long long m_next = 0;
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
