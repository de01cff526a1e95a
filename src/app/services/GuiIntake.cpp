#include "app/services/GuiIntake.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <deque>
#include <utility>

namespace corvelle::GuiIntake
{
namespace
{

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

    void add(std::function<void()> work)
    {
        if (m_waiting.empty() && haveTime()) {
            work();
            return;
        }
        m_waiting.push_back(std::move(work));
        drainLater();
    }

private:
    bool haveTime()
    {
        if (!m_open) {
            m_open = true;
            m_slice.start();
            QMetaObject::invokeMethod(
                this, [this] { m_open = false; }, Qt::QueuedConnection);
        }
        return m_slice.elapsed() < kSlice.count();
    }

    void drainLater()
    {
        if (m_drainPosted)
            return;
        m_drainPosted = true;
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    }

    void drain()
    {
        m_drainPosted = false;
        // A slice opened in this turn has its time whole, so the first piece always runs, however
        // long it takes.
        while (!m_waiting.empty() && haveTime()) {
            std::function<void()> work = std::move(m_waiting.front());
            m_waiting.pop_front();
            work();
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

} // namespace

void post(std::function<void()> work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(
        application, [work = std::move(work)]() mutable { slices()->add(std::move(work)); }, Qt::QueuedConnection);
}

} // namespace corvelle::GuiIntake
