#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QObject>

#include <mutex>
#include <utility>

namespace corvelle::GuiThread
{
namespace
{

// Qt's event queue orders a post before its run, but ThreadSanitizer cannot see inside a Qt built
// without it. This lock, held while a call is made and queued and taken again before the call
// runs, gives it an order it sees; it is held no longer than the queuing.
std::mutex g_handOff;

std::mutex g_lock;
QObject* g_receiver = nullptr; // guarded by g_lock; lives on the GUI thread

// Runs in the application object's destructor, on the GUI thread: posts wait for it, and after
// it find nothing to post to. Deleting the receiver drops what was queued for it.
void forget()
{
    QObject* receiver = nullptr;
    {
        const std::lock_guard guard(g_lock);
        receiver = std::exchange(g_receiver, nullptr);
    }
    delete receiver;
}

// Runs in the application object's constructor, on the thread that becomes the GUI thread.
void install()
{
    auto* receiver = new QObject;
    QObject* before = nullptr;
    {
        const std::lock_guard guard(g_lock);
        before = std::exchange(g_receiver, receiver);
    }
    delete before;
    qAddPostRoutine(forget);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)

bool post(std::function<void()> task)
{
    const std::lock_guard guard(g_lock);
    return g_receiver && postTo(g_receiver, std::move(task));
}

bool postTo(QObject* receiver, std::function<void()> task)
{
    const std::lock_guard guard(g_handOff);
    return QMetaObject::invokeMethod(
        receiver,
        [task = std::move(task)]() mutable {
            {
                const std::lock_guard queued(g_handOff);
            }
            // Taken out, so what the task holds ends here, on the thread that ran it.
            const std::function<void()> run = std::move(task);
            run();
        },
        Qt::QueuedConnection);
}

} // namespace corvelle::GuiThread
