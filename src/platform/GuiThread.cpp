#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

namespace corvelle::GuiThread
{
namespace
{

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);
void handOff(void* task)
{
    __tsan_release(task);
}
void takeOver(void* task)
{
    __tsan_acquire(task);
}
#else
void handOff(void*) {}
void takeOver(void*) {}
#endif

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
    // Qt's event queue orders the post before the run, but ThreadSanitizer cannot see inside a
    // Qt built without it: the hand-off of the task is told to it here.
    auto handed = std::make_shared<std::function<void()>>(std::move(task));
    handOff(handed.get());
    return QMetaObject::invokeMethod(
        receiver,
        [handed] {
            takeOver(handed.get());
            // Taken out, so what the task holds ends here, on the thread that ran it.
            const std::function<void()> task = std::move(*handed);
            task();
        },
        Qt::QueuedConnection);
}

} // namespace corvelle::GuiThread
