#include "core/protocol/IPCServer.h"

#include "core/base/Text.h"
#include "core/protocol/UnixSocket.h"
#include "core/base/Uuid.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvelle
{
namespace
{

// Removes the file at the path only when it is a socket: a stale socket of an earlier run
// goes, anything else the user put there stays.
void unlinkSocketFile(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
}

void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// The first reply wins; a reply after the client hung up is dropped.
struct DecisionBox
{
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<CVReply> reply;
    bool cancelled = false;

    void decide(const CVReply& r)
    {
        {
            std::lock_guard lock(mutex);
            if (!reply && !cancelled)
                reply = r;
        }
        wake.notify_all();
    }

    void cancelIfUnanswered()
    {
        {
            std::lock_guard lock(mutex);
            if (!reply)
                cancelled = true;
        }
        wake.notify_all();
    }
};

struct ReplyText
{
    std::mutex mutex;
    std::condition_variable wake;
    std::string text = IPCServer::kControlTimeoutReply;
    bool answered = false;
    bool closed = false;
};

} // namespace

struct IPCServer::Shared : std::enable_shared_from_this<IPCServer::Shared>
{
    std::string socketPath;
    NotifyHandler onNotify;
    RequestHandler onRequest;
    CancelHandler onCancel;
    ControlHandler onControl;
    Options options;

    std::mutex mutex; // guards listenFD and acceptThread
    std::mutex servingMutex;
    std::condition_variable servingDone;
    int serving = 0; // request and control connections not yet closed

    // Counts one connection that owes its client a reply, for as long as it lives.
    struct Serving
    {
        explicit Serving(Shared& s)
            : shared(s)
        {
            std::lock_guard lock(shared.servingMutex);
            ++shared.serving;
        }
        ~Serving()
        {
            {
                std::lock_guard lock(shared.servingMutex);
                --shared.serving;
            }
            shared.servingDone.notify_all();
        }
        Shared& shared;
    };
    std::atomic<int> listenFD{-1};
    std::thread acceptThread;

    void acceptLoop(int fd);
    void serve(int fd);
    void serveRequest(int fd, const CVInbound& message);
    void serveControl(int fd, const CVInbound& message);
};

IPCServer::IPCServer(std::string socketPath,
                     NotifyHandler onNotify,
                     RequestHandler onRequest,
                     CancelHandler onCancel,
                     ControlHandler onControl,
                     Options options)
    : m_shared(std::make_shared<Shared>())
{
    ignoreSigpipe();
    m_shared->socketPath = std::move(socketPath);
    m_shared->onNotify = std::move(onNotify);
    m_shared->onRequest = std::move(onRequest);
    m_shared->onCancel = std::move(onCancel);
    m_shared->onControl = std::move(onControl);
    m_shared->options = std::move(options);
}

IPCServer::IPCServer(std::string socketPath,
                     NotifyHandler onNotify,
                     RequestHandler onRequest,
                     CancelHandler onCancel,
                     ControlHandler onControl)
    : IPCServer(std::move(socketPath),
                std::move(onNotify),
                std::move(onRequest),
                std::move(onCancel),
                std::move(onControl),
                Options{})
{
}

IPCServer::~IPCServer()
{
    // Stop accepting without removing the socket file: the next start removes a stale one.
    std::thread accept;
    {
        std::lock_guard lock(m_shared->mutex);
        const int fd = m_shared->listenFD.exchange(-1);
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        accept = std::move(m_shared->acceptThread);
    }
    if (accept.joinable())
        accept.join();
}

bool IPCServer::waitForReplies(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_shared->servingMutex);
    return m_shared->servingDone.wait_for(lock, limit, [this] { return m_shared->serving == 0; });
}

const std::string& IPCServer::socketPath() const
{
    return m_shared->socketPath;
}

int IPCServer::listenFD() const
{
    return m_shared->listenFD.load();
}

std::optional<CVError> IPCServer::start()
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.mutex);
    if (s.listenFD.load() >= 0)
        return std::nullopt;
    if (s.acceptThread.joinable())
        s.acceptThread.join();
    if (!validUnixSocketPath(s.socketPath))
        return CVError::socket("Unix socket path exceeds the platform limit");

    unlinkSocketFile(s.socketPath);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return CVError::socket("socket() failed");

    std::string failure;
    const UnixAddress address = makeUnixAddr(s.socketPath);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        failure = "bind() failed errno=" + std::to_string(errno);
    } else if (::chmod(s.socketPath.c_str(), 0600) != 0) {
        failure = "Could not restrict socket permissions";
    } else if (::listen(fd, 16) != 0) {
        failure = "listen() failed errno=" + std::to_string(errno);
    }
    if (!failure.empty()) {
        ::close(fd);
        // After a successful bind the file is our own socket; a file we could not bind over stays.
        if (failure.rfind("bind()", 0) != 0)
            unlinkSocketFile(s.socketPath);
        return CVError::socket(failure);
    }

    s.listenFD.store(fd);
    std::weak_ptr<Shared> weak = m_shared;
    s.acceptThread = std::thread([weak, fd] {
        if (auto shared = weak.lock())
            shared->acceptLoop(fd);
        else
            ::close(fd);
    });
    return std::nullopt;
}

void IPCServer::stop()
{
    Shared& s = *m_shared;
    std::thread accept;
    {
        std::lock_guard lock(s.mutex);
        const int fd = s.listenFD.exchange(-1);
        // shutdown wakes a blocked accept; the accept loop closes the descriptor itself, so
        // the number can never be reused under it.
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        accept = std::move(s.acceptThread);
    }
    if (accept.joinable())
        accept.join();
    unlinkSocketFile(s.socketPath);
}

void IPCServer::Shared::acceptLoop(int fd)
{
    const uid_t ownUid = ::geteuid();
    while (listenFD.load() == fd) {
        const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        const auto uid = peerUid(connection);
        if (!uid || *uid != ownUid) {
            ::close(connection);
            continue;
        }
        // One thread per connection: every waiting request holds its thread, so no pool.
        std::thread([self = shared_from_this(), connection] { self->serve(connection); }).detach();
    }
    ::close(fd);
}

void IPCServer::Shared::serve(int fd)
{
    const std::string line = readSocketLine(fd);
    if (line.empty() || lineTooLong(line)) {
        ::close(fd);
        return;
    }
    auto message = decodeInbound(repairUtf8(line));
    if (!message) {
        ::close(fd);
        return;
    }
    if (options.remoteHost) {
        if (message->type == CVMessageType::control) {
            ::close(fd);
            return;
        }
        message->host = *options.remoteHost;
        message->termMeta.reset();
        message->terminal.reset();
        message->tty.reset();
    }
    switch (message->type) {
    case CVMessageType::notify:
        if (onNotify)
            onNotify(*message);
        ::close(fd);
        return;
    case CVMessageType::request:
        serveRequest(fd, *message);
        return;
    case CVMessageType::control:
        serveControl(fd, *message);
        return;
    }
    ::close(fd);
}

void IPCServer::Shared::serveRequest(int fd, const CVInbound& message)
{
    const Serving counted(*this);
    const std::string id = makeUuid();
    auto box = std::make_shared<DecisionBox>();

    // The watcher reads on a duplicate so that it sees the client's hang-up while this thread
    // waits for the decision.
    const int watchFD = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::thread watcher;
    if (watchFD >= 0) {
        watcher = std::thread([box, watchFD] {
            char byte;
            for (;;) {
                const ssize_t n = ::recv(watchFD, &byte, 1, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n > 0)
                    continue; // bytes after the request line are outside the protocol: keep waiting for the end
                break;
            }
            box->cancelIfUnanswered();
            ::close(watchFD);
        });
    } else {
        box->cancelIfUnanswered();
    }

    if (onRequest)
        onRequest(id, message, [box](const CVReply& reply) { box->decide(reply); });

    std::optional<CVReply> reply;
    bool cancelled = false;
    {
        std::unique_lock lock(box->mutex);
        box->wake.wait(lock, [&] { return box->reply.has_value() || box->cancelled; });
        cancelled = box->cancelled;
        reply = box->reply;
    }
    if (cancelled) {
        if (onCancel)
            onCancel(id);
    } else {
        sendAll(fd, encodeReply(*reply) + "\n");
    }
    // Shutting down ends the client's read at once and wakes the watcher.
    ::shutdown(fd, SHUT_RDWR);
    if (watcher.joinable())
        watcher.join();
    ::close(fd);
}

void IPCServer::Shared::serveControl(int fd, const CVInbound& message)
{
    const Serving counted(*this);
    auto text = std::make_shared<ReplyText>();
    if (onControl) {
        onControl(message, [text](const std::string& answer) {
            {
                std::lock_guard lock(text->mutex);
                if (text->answered || text->closed)
                    return;
                text->text = answer;
                text->answered = true;
            }
            text->wake.notify_all();
        });
    }
    std::string answer;
    {
        std::unique_lock lock(text->mutex);
        text->wake.wait_for(lock, options.controlWait, [&] { return text->answered; });
        text->closed = true;
        answer = text->text;
    }
    sendAll(fd, answer + "\n");
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

} // namespace corvelle
