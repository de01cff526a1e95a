#pragma once

#include "core/protocol/CVError.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvelle
{

/// The application's end of the Unix socket. Each connection carries one message line; the
/// server turns it into one of four callbacks, keeps a request's connection open until the
/// application replies or the client hangs up, and writes at most one reply line.
///
/// Callbacks run on the server's own threads (one per connection), never on the caller's;
/// the reply and respond functions may be called from any thread.
///
/// Only connections from processes of the server's own uid are served. A server marked
/// remote (one per SSH tunnel) refuses control messages, stamps `host` with the tunnel's host
/// name and drops the terminal fields, which name nothing on this machine.
class IPCServer
{
public:
    using ReplyFunction = std::function<void(const CVReply&)>;
    using RespondFunction = std::function<void(const std::string&)>;
    using NotifyHandler = std::function<void(const CVInbound&)>;
    using RequestHandler = std::function<void(const std::string& id, const CVInbound&, ReplyFunction reply)>;
    using CancelHandler = std::function<void(const std::string& id)>;
    using ControlHandler = std::function<void(const CVInbound&, RespondFunction respond)>;

    struct Options
    {
        /// How long a control message waits for the application's answer.
        std::chrono::milliseconds controlWait = std::chrono::seconds(30);
        /// Set for a tunnel's socket: the host name stamped into every message.
        std::optional<std::string> remoteHost;
    };

    IPCServer(std::string socketPath,
              NotifyHandler onNotify,
              RequestHandler onRequest,
              CancelHandler onCancel,
              ControlHandler onControl,
              Options options);
    IPCServer(std::string socketPath,
              NotifyHandler onNotify,
              RequestHandler onRequest,
              CancelHandler onCancel,
              ControlHandler onControl);
    ~IPCServer();

    IPCServer(const IPCServer&) = delete;
    IPCServer& operator=(const IPCServer&) = delete;

    /// Listens on the path and serves in the background; the error says why it could not.
    std::optional<CVError> start();

    /// Stops accepting and removes the socket file (only a socket, never another kind of file).
    /// Connections already being served run to their end.
    void stop();

    /// Waits until every request and control connection being served has written its reply and
    /// closed, or the time is up; true when none is left. At quit this gives the replies of the
    /// final flush the moment they need to reach their clients.
    bool waitForReplies(std::chrono::milliseconds limit);

    const std::string& socketPath() const;
    /// The listening descriptor, -1 while not listening.
    int listenFD() const;

    /// The text a control client receives when the application does not answer in time.
    static constexpr const char* kControlTimeoutReply = R"({"ok":false,"error":"timeout"})";

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace corvelle
