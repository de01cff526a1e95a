#include "app/services/GuiIntake.h"

#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace corvelle::GuiIntake
{
namespace
{

// Work handed over and not yet taken by the GUI thread. A burst of messages wakes the GUI
// thread once: only the first piece handed over after the last take posts a wake-up, and that
// wake-up takes everything handed over until it runs.
struct Inbox
{
    std::mutex mutex;
    std::vector<std::function<void()>> work;
    bool wakePosted = false;
    // Work handed over and not yet finished (waiting here, in a slice's queue, or running).
    std::atomic<std::size_t> unfinished{0};
};

Inbox& inbox()
{
    static Inbox instance;
    return instance;
}

// Lives on the GUI thread as a child of the application object; only that thread touches it.
//
// A slice is one turn of the event loop: it opens with the first work run in a turn and closes
// at the next turn, through an event posted when it opened (Qt delivers the events posted during
// a turn in the next one, after timers and window events had their chance). Work that arrives
// while the slice has time left and nothing waits runs at once, as a posted call would; the rest
// waits in order for a later turn.
class Slices final : public QObject
{
public:
    explicit Slices(QObject* parent)
        : QObject(parent)
    {
    }
    ~Slices() override
    {
        // Dropped with the application object, never to run.
        inbox().unfinished.fetch_sub(m_waiting.size(), std::memory_order_acq_rel);
    }

    // Takes everything handed over so far, in order.
    void take()
    {
        std::vector<std::function<void()>> taken;
        {
            Inbox& box = inbox();
            std::lock_guard lock(box.mutex);
            box.wakePosted = false;
            taken.swap(box.work);
        }
        for (auto& work : taken)
            add(std::move(work));
    }

private:
    static void run(std::function<void()>& work)
    {
        work();
        inbox().unfinished.fetch_sub(1, std::memory_order_acq_rel);
    }

    void add(std::function<void()> work)
    {
        if (m_waiting.empty() && haveTime()) {
            run(work);
            return;
        }
        m_waiting.push_back(std::move(work));
        drainLater();
    }

    bool haveTime()
    {
        if (!m_open) {
            m_open = true;
            m_slice.start();
            GuiThread::postTo(this, [this] { m_open = false; });
        }
        return m_slice.elapsed() < kSlice.count();
    }

    void drainLater()
    {
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        GuiThread::postTo(this, [this] { drain(); });
    }

    void drain()
    {
        m_drainPosted = false;
        // A slice opened in this turn has its time whole, so the first piece always runs, however
        // long it takes.
        while (!m_waiting.empty() && haveTime()) {
            std::function<void()> work = std::move(m_waiting.front());
            m_waiting.pop_front();
            run(work);
        }
        if (!m_waiting.empty())
            drainLater();
    }

    std::deque<std::function<void()>> m_waiting;
    QElapsedTimer m_slice;
    bool m_open = false;
    bool m_drainPosted = false;
};

Slices* slices()
{
    // Made on first use on the GUI thread, and again for a later application object in tests.
    static QPointer<Slices> instance;
    if (!instance)
        instance = new Slices(QCoreApplication::instance());
    return instance;
}

// The posted wake-up. One the application drops undelivered (it is going) drops what waits in
// the inbox with it, so that a later application object is woken again.
class Wake
{
public:
    Wake() = default;
    Wake(Wake&& other) noexcept
        : m_armed(std::exchange(other.m_armed, false))
    {
    }
    Wake(const Wake&) = delete;
    Wake& operator=(const Wake&) = delete;
    Wake& operator=(Wake&&) = delete;
    ~Wake()
    {
        if (!m_armed)
            return;
        Inbox& box = inbox();
        std::lock_guard lock(box.mutex);
        box.unfinished.fetch_sub(box.work.size(), std::memory_order_acq_rel);
        box.work.clear();
        box.wakePosted = false;
    }

    void operator()()
    {
        m_armed = false;
        slices()->take();
    }

private:
    bool m_armed = true;
};

// How deep the calling thread holds its wake-ups, and whether it posted work while holding.
thread_local int t_holds = 0;
thread_local bool t_wakeOwed = false;

void wake(QCoreApplication* application)
{
    // Shared, as a queued task is copied; a wake-up dropped unrun still gives its work back.
    GuiThread::postTo(application, [wake = std::make_shared<Wake>()] { (*wake)(); });
}

} // namespace

void post(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    {
        Inbox& box = inbox();
        std::lock_guard lock(box.mutex);
        box.work.push_back(std::move(work));
        box.unfinished.fetch_add(1, std::memory_order_acq_rel);
        if (box.wakePosted)
            return;
        if (t_holds > 0) {
            t_wakeOwed = true;
            return;
        }
        box.wakePosted = true;
    }
    wake(application);
}

bool caughtUp()
{
    return inbox().unfinished.load(std::memory_order_acquire) == 0;
}

void holdWakes()
{
    ++t_holds;
}

void releaseWakes()
{
    if (t_holds == 0 || --t_holds > 0 || !t_wakeOwed)
        return;
    t_wakeOwed = false;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    {
        Inbox& box = inbox();
        std::lock_guard lock(box.mutex);
        // Taken already by a wake-up another thread posted.
        if (box.wakePosted || box.work.empty())
            return;
        box.wakePosted = true;
    }
    wake(application);
}

} // namespace corvelle::GuiIntake
