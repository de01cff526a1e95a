/*
 * A test scheduler whose clock moves only in `advance`, plus a group that follows delayed tasks
 * through the handles a scheduler returns. `ManualScheduler` keeps every task in one vector; each
 * pass of `advance` picks the earliest due uncancelled entry and runs it. `TaskGroup` stores each
 * handle under its own key, and the task erases that handle just before it runs.
 */
#include "core/base/Scheduler.h"

#include <algorithm>

namespace corvelle
{

void TaskGroup::after(double delaySeconds, std::function<void()> task)
{
    const unsigned long long key = m_next++;
    // The task forgets its own handle as it runs; that cancels nothing left to do.
    m_tasks.emplace(key, m_scheduler.after(delaySeconds, [this, key, task = std::move(task)] {
        m_tasks.erase(key);
        task();
    }));
}

TaskHandle ManualScheduler::after(double delaySeconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<bool>(false);
    // A negative delay counts as zero; `order` makes tasks due at the same time run in the order
    // they were scheduled.
    m_entries.push_back({m_now + std::max(0.0, delaySeconds), m_order++, 0, std::move(task), cancelled});
    return TaskHandle(cancelled);
}

TaskHandle ManualScheduler::every(double intervalSeconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<bool>(false);
    // The 1 ms floor keeps a zero interval from running endlessly within one `advance`.
    const double interval = std::max(intervalSeconds, 1e-3);
    m_entries.push_back({m_now + interval, m_order++, interval, std::move(task), cancelled});
    return TaskHandle(cancelled);
}

void ManualScheduler::advance(double seconds)
{
    const double target = m_now + seconds;
    // The scan starts afresh after every task, since a task may add or cancel entries.
    for (;;) {
        auto next = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (*it->cancelled || it->due > target)
                continue;
            if (next == m_entries.end() || it->due < next->due || (it->due == next->due && it->order < next->order))
                next = it;
        }
        if (next == m_entries.end())
            break;
        // The copy is needed because the task may push into `m_entries`, which would invalidate
        // `next`.
        Entry entry = *next;
        if (entry.interval > 0) {
            // With an interval of 2 and due 10, the entry is next due at 12, behind tasks already
            // due then.
            next->due += entry.interval;
            next->order = m_order++;
        } else {
            m_entries.erase(next);
        }
        m_now = std::max(m_now, entry.due);
        entry.task();
    }
    m_now = target;
    // Cancelled entries leave the vector only here.
    std::erase_if(m_entries, [](const Entry& e) { return *e.cancelled; });
}

std::size_t ManualScheduler::waiting() const
{
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) { return !*e.cancelled; }));
}

} // namespace corvelle
