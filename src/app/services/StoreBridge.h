#pragma once

#include "core/protocol/IPCServer.h"

#include <QPointer>

namespace corvelle
{

class EventStore;
class Scheduler;

/// Hands the socket server's messages to the event store on the GUI thread, in the order they
/// arrived. A request that arrives when the store is gone is answered "ask", so the agent asks
/// in its own terminal instead of waiting for ever.
class StoreBridge
{
public:
    StoreBridge(EventStore* store, Scheduler& clock);

    IPCServer::NotifyHandler notifyHandler() const;
    IPCServer::RequestHandler requestHandler() const;
    IPCServer::CancelHandler cancelHandler() const;

private:
    QPointer<EventStore> m_store;
    Scheduler& m_clock;
};

} // namespace corvelle
