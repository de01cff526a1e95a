#include "app/services/StoreBridge.h"

#include "app/services/EventStore.h"

#include <QCoreApplication>

namespace corvelle
{
namespace
{

// Queued calls to one receiver run in the order they were posted; the application object lives
// as long as the event loop, so a call is never dropped with a reply still owed.
template <typename Function> void onGuiThread(Function function)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(function), Qt::QueuedConnection);
}

} // namespace

StoreBridge::StoreBridge(EventStore* store, Scheduler& clock)
    : m_store(store)
    , m_clock(clock)
{
}

IPCServer::NotifyHandler StoreBridge::notifyHandler() const
{
    return [store = m_store](const CVInbound& message) {
        onGuiThread([store, message] {
            if (store)
                store->updateSession(message);
        });
    };
}

IPCServer::RequestHandler StoreBridge::requestHandler() const
{
    return [store = m_store,
            clock = &m_clock](const std::string& id, const CVInbound& message, IPCServer::ReplyFunction reply) {
        onGuiThread([store, clock, id, message, reply] {
            if (!store) {
                reply(CVReply{CVDecision::ask, std::nullopt, std::nullopt});
                return;
            }
            store->enqueue(PendingApproval{id, message, reply, clock->now()});
        });
    };
}

IPCServer::CancelHandler StoreBridge::cancelHandler() const
{
    return [store = m_store](const std::string& id) {
        onGuiThread([store, id] {
            if (store)
                store->cancel(id);
        });
    };
}

} // namespace corvelle
