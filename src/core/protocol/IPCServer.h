#pragma once

#include "core/base/Result.h"
#include "core/protocol/CVError.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/CVReply.h"

#include <chrono>
#include <cstddef>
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
/// One I/O thread serves every connection through `epoll`: callbacks run on that thread, never
/// on the caller's, one at a time, so they must hand their work on rather than wait. The reply
/// and respond functions may be called from any thread; the loop writes what they give it. A
/// waiting request costs one descriptor and a small record, never a thread.
///
/// A control message is carried out only while its client still waits for the answer: one read
/// after the client's `replyBy`, or after the client closed its end, is dropped unanswered; the
/// application is given the moment it must act by (the message's `replyBy`, at most the server's
/// own wait) and the "timeout" answer follows a little after it.
///
/// Only connections from processes of the server's own uid are served. A server marked
/// remote (one per SSH tunnel) refuses control messages, stamps `host` with the tunnel's host
/// name and drops the terminal fields, which name nothing on this machine.
class IPCServer
{
public:
    using ReplyFunction = std::function<void(const CVReply&)>;
    using RespondFunction = std::function<void(const std::string&)>;
    /// Takes the message as its own: handing it on to another thread moves it, never copies it.
    using NotifyHandler = std::function<void(CVInbound)>;
    using RequestHandler = std::function<void(const std::string& id, const CVInbound&, ReplyFunction reply)>;
    using CancelHandler = std::function<void(const std::string& id)>;
    using ControlHandler = std::function<void(const CVInbound&, RespondFunction respond)>;
    /// Gives the answer to a control message at once, or none to let it go to the
    /// `ControlHandler` as usual.
    using ControlShortcut = std::function<std::optional<std::string>(const CVInbound&)>;

    struct Options
    {
        /// How long a control message waits for the application's answer.
        std::chrono::milliseconds controlWait = std::chrono::seconds(30);
        /// How long a client has, from connecting, to send its whole line; and how long a reply
        /// too large for the socket may wait for the client to take more of it.
        std::chrono::milliseconds readTimeout = std::chrono::seconds(10);
        /// Set for a tunnel's socket: the host name stamped into every message.
        std::optional<std::string> remoteHost;
        /// Called on the server's thread before and after each turn of its loop: every handler
        /// call of the turn falls between the two, so that whoever the handlers hand their work
        /// to can be woken once for the whole burst.
        std::function<void()> turnBegins;
        std::function<void()> turnEnds;
        /// Called on the server's thread for each control message that is to be carried out (its
        /// client still waits; never on a remote server, which refuses control), before the
        /// control handler: an answer it gives is written at once and the message goes no
        /// further. The replies it gives to waiting requests meanwhile (their `ReplyFunction`s,
        /// called on this thread) are written first, in the same turn.
        ControlShortcut controlShortcut;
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

    /// Listens on the path and serves in the background; a failed result says why it could not.
    [[nodiscard]] Result<void, CVError> start();

    /// Stops serving and removes the socket file (only a socket, never another kind of file).
    /// Replies already given are written once more if the socket takes them at once, requests
    /// still waiting are cancelled (`onCancel`), every connection is closed, and the I/O thread
    /// has ended when it returns. The destructor does the same but leaves the socket file.
    void stop();

    /// Waits until every request and control connection being served has written its reply and
    /// closed, or the time is up; true when none is left. At quit this gives the replies of the
    /// final flush the moment they need to reach their clients.
    bool waitForReplies(std::chrono::milliseconds limit);

    const std::string& socketPath() const;
    /// The listening descriptor, -1 while not listening.
    int listenFD() const;

    /// How many connections the process's servers may hold together: the descriptor limit less
    /// a reserve for the application itself. Past it a new request is handed back unanswered (its
    /// hook lets the agent ask in its own prompt), while the user's commands and notices are
    /// still served.
    static std::size_t connectionLimit();

    /// The text a control client receives when the application does not answer in time.
    static constexpr const char* kControlTimeoutReply = R"({"ok":false,"error":"timeout"})";

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace corvelle
