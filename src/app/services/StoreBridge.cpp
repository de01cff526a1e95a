#include "app/services/StoreBridge.h"

#include "app/services/EventStore.h"
#include "app/services/GuiIntake.h"
#include "core/policy/RiskGrader.h"

namespace corvelle
{
namespace
{

// Every socket callback runs on the GUI thread in the order it arrived, control lines included,
// in slices that leave the event loop its turns during a burst.
template <typename Function> void onGuiThread(Function function)
{
    GuiIntake::post(std::move(function));
}

} // namespace

StoreBridge::StoreBridge(EventStore* store, Scheduler& clock)
    : m_store(store)
    , m_clock(clock)
{
}

IPCServer::NotifyHandler StoreBridge::notifyHandler() const
{
    return [store = m_store](CVInbound message) {
        onGuiThread([store, message = std::move(message)] {
            if (store)
                store->updateSession(message);
        });
    };
}

IPCServer::RequestHandler StoreBridge::requestHandler() const
{
    return [store = m_store,
            clock = &m_clock](const std::string& id, const CVInbound& message, IPCServer::ReplyFunction reply) {
        // The grade reads the whole text, up to the socket's line limit: it is taken here, on the
        // socket's thread, so that the GUI thread only queues the request.
        const Risk risk = RiskGrader::grade(message.tool, message.detail);
        onGuiThread([store, clock, id, message, reply, risk] {
            if (!store) {
                reply(CVReply{CVDecision::ask, std::nullopt, std::nullopt});
                return;
            }
            PendingApproval approval{id, message, reply, clock->now()};
            approval.risk = risk;
            store->enqueue(std::move(approval));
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
