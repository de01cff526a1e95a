#include "core/protocol/IPCServer.h"

#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/base/Uuid.h"
#include "core/protocol/IPCClient.h"
#include "core/protocol/UnixSocket.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace corvelle
{
namespace
{

using Clock = std::chrono::steady_clock;

// Waiting hooks arrive in bursts (an agent's sub-agents, several agents at once); a longer
// queue, the longest the system allows, lets them connect without waiting for the loop.
constexpr int kListenBacklog = SOMAXCONN;
// After an accept failure the loop waits this long before it tries again, serving its
// connections meanwhile instead of spinning on the error; a failure that repeats doubles the
// pause up to the longest. Accepting never ends while the server runs: whatever failed (no
// descriptor, no memory, even an error the system should never give) may pass.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(2000);
// Descriptors kept for the application itself (the X connection, fonts, images, the event
// loops' wake-ups): past the process's limit less these, a new request is handed back (closed
// without an answer, so its hook lets the agent ask in its own prompt) rather than the
// application running out and failing somewhere it cannot recover.
constexpr std::size_t kDescriptorReserve = 256;
// Past the limit a few connections more are still read, each only for as long as it takes to
// see what it is: the user's commands (list, approve_all) and notices are served as usual, so
// the user can still decide what waits; only new requests are handed back. Past these too, a
// connection is closed unread.
constexpr std::size_t kBriefConnections = 32;
// A control client keeps waiting this long past the moment it gave the server, so an answer
// produced just before that moment still reaches it: its "no answer" then means nothing was done.
constexpr auto kControlAnswerGrace = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
    std::chrono::duration<double>(IPCClient::kControlAnswerGraceSeconds));
// Accepts per turn of the loop, so a flood of connections cannot starve the ones being served.
constexpr int kAcceptsPerTurn = 64;
constexpr int kEventsPerWait = 64;

// The tokens of the loop's own descriptors; connections count up from kFirstConnection.
constexpr std::uint64_t kListenToken = 0;
constexpr std::uint64_t kWakeToken = 1;
constexpr std::uint64_t kFirstConnection = 2;

// Set on the I/O thread: a reply given from inside a callback needs no wake-up, the loop
// looks at the mailbox as soon as the callback returns.
thread_local const void* t_servingLoop = nullptr;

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

// The first of reply, respond, the client's hang-up and the control time-out takes the
// connection's one answer; every later one finds it taken and does nothing.
struct AnswerClaim
{
    std::atomic<bool> taken{false};

    bool take()
    {
        return !taken.exchange(true, std::memory_order_acq_rel);
    }
};

// Hook lines are nearly always plain ASCII, which needs no repair: a cheap look saves copying
// every line through the UTF-8 repair.
bool plainAscii(std::string_view text)
{
    for (const unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// Connections held by every server of the process (the local socket and each tunnel's share
// the descriptor limit).
std::atomic<std::size_t> g_connectionsHeld{0};

std::size_t connectionCap()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    return soft > 2 * kDescriptorReserve ? soft - kDescriptorReserve : soft / 2;
}

// Whether the client closed its end entirely (a half-close still reads its answer).
bool clientGone(int fd)
{
    pollfd probe{fd, 0, 0};
    return ::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR));
}

} // namespace

struct IPCServer::Shared : std::enable_shared_from_this<IPCServer::Shared>
{
    // Fixed at creation.
    std::string socketPath;
    NotifyHandler onNotify;
    RequestHandler onRequest;
    CancelHandler onCancel;
    ControlHandler onControl;
    Options options;

    std::mutex lifeMutex; // serialises start, stop and the destructor
    std::thread loopThread;
    std::atomic<int> listenFD{-1};
    UniqueFd listenSocket;
    UniqueFd epollFD;
    UniqueFd wakeFD;

    // Answers given by the application, waiting for the loop to write them. `mailOpen` is true
    // while a loop runs to take them; `wakeSent` keeps a burst of replies to one wake-up.
    struct Mail
    {
        std::uint64_t token;
        std::string bytes;
    };
    std::mutex mailMutex;
    std::vector<Mail> mail;
    bool mailOpen = false;
    bool wakeSent = false;
    bool stopping = false;

    std::mutex servingMutex;
    std::condition_variable servingDone;
    int serving = 0; // request and control connections not yet closed

    // Everything below belongs to the I/O thread.
    enum class Phase
    {
        reading,
        waitingRequest,
        waitingControl,
        writing,
    };
    struct Connection
    {
        UniqueFd fd;
        Phase phase = Phase::reading;
        std::uint32_t interest = 0;
        bool registered = false;
        std::string line;
        std::string out;
        std::size_t written = 0;
        std::string requestId;
        std::shared_ptr<AnswerClaim> claim;
        bool owesReply = false;
        // Taken past the descriptor limit: a request on it is handed back unanswered.
        bool handBackRequest = false;
        std::optional<Clock::time_point> deadline;
    };
    std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections;
    std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines;
    std::uint64_t nextToken = kFirstConnection;
    std::vector<char> scratch;
    std::optional<Clock::time_point> acceptResumesAt;
    bool acceptFailing = false;
    std::chrono::milliseconds acceptPause = kAcceptPause;
    bool atCap = false;
    bool listening = false;
    uid_t ownUid = 0;

    /// Ends a running loop and releases its descriptors; the socket file stays.
    void endLoop();
    void post(std::uint64_t token, std::string bytes);

    void run();
    void acceptReady();
    void pauseAccepting(int error);
    void admit(UniqueFd fd, bool handBackRequest);
    void connectionEvent(std::uint64_t token, std::uint32_t events);
    void readLine(std::uint64_t token, Connection& c);
    void dispatch(std::uint64_t token, Connection& c);
    void startWriting(std::uint64_t token, Connection& c, std::string bytes);
    void flush(std::uint64_t token, Connection& c);
    void hungUp(std::uint64_t token, Connection& c);
    void deliverMail();
    void expireDeadlines(Clock::time_point now);
    int waitMilliseconds(Clock::time_point now) const;
    void setDeadline(std::uint64_t token, Connection& c, std::optional<Clock::time_point> at);
    void setInterest(std::uint64_t token, Connection& c, std::uint32_t interest, bool watch = true);
    void close(std::uint64_t token, bool shutDown);
    void countServing(int change);
    void teardown();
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
    // The socket file stays: the next start removes a stale one.
    std::lock_guard lock(m_shared->lifeMutex);
    m_shared->endLoop();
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

std::size_t IPCServer::connectionLimit()
{
    return connectionCap();
}

int IPCServer::listenFD() const
{
    return m_shared->listenFD.load();
}

Result<void, CVError> IPCServer::start()
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.lifeMutex);
    if (s.listenFD.load() >= 0)
        return {};
    s.endLoop();
    if (!validUnixSocketPath(s.socketPath))
        return CVError::socket("Unix socket path exceeds the platform limit");

    unlinkSocketFile(s.socketPath);

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid())
        return CVError::socket("socket() failed");

    std::string failure;
    const UnixAddress address = makeUnixAddr(s.socketPath);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        failure = "bind() failed errno=" + std::to_string(errno);
    } else if (::chmod(s.socketPath.c_str(), 0600) != 0) {
        failure = "Could not restrict socket permissions";
    } else if (::listen(fd.get(), kListenBacklog) != 0) {
        failure = "listen() failed errno=" + std::to_string(errno);
    } else {
        s.epollFD.reset(::epoll_create1(EPOLL_CLOEXEC));
        s.wakeFD.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        epoll_event listenEvent{};
        listenEvent.events = EPOLLIN;
        listenEvent.data.u64 = kListenToken;
        epoll_event wakeEvent{};
        wakeEvent.events = EPOLLIN;
        wakeEvent.data.u64 = kWakeToken;
        if (!s.epollFD.valid() || !s.wakeFD.valid()
            || ::epoll_ctl(s.epollFD.get(), EPOLL_CTL_ADD, fd.get(), &listenEvent) != 0
            || ::epoll_ctl(s.epollFD.get(), EPOLL_CTL_ADD, s.wakeFD.get(), &wakeEvent) != 0)
            failure = "epoll setup failed errno=" + std::to_string(errno);
    }
    if (failure.empty()) {
        {
            std::lock_guard mailLock(s.mailMutex);
            s.mail.clear();
            s.mailOpen = true;
            s.wakeSent = false;
            s.stopping = false;
        }
        s.listening = true;
        s.ownUid = ::geteuid();
        // Stored before the loop exists: a client already in the listen queue wakes the loop at
        // once, and starting the thread is what makes these writes visible to it.
        s.listenSocket.reset(fd.release());
        s.listenFD.store(s.listenSocket.get());
        try {
            s.loopThread = std::thread([&s] { s.run(); });
        } catch (const std::system_error& error) {
            failure = std::string("could not start the server thread: ") + error.what();
            std::lock_guard mailLock(s.mailMutex);
            s.mailOpen = false;
        }
    }
    if (!failure.empty()) {
        s.listenFD.store(-1);
        s.listenSocket.reset();
        fd.reset();
        s.epollFD.reset();
        s.wakeFD.reset();
        // After a successful bind the file is our own socket; a file we could not bind over stays.
        if (failure.rfind("bind()", 0) != 0)
            unlinkSocketFile(s.socketPath);
        return CVError::socket(failure);
    }
    return {};
}

void IPCServer::stop()
{
    Shared& s = *m_shared;
    std::lock_guard lock(s.lifeMutex);
    s.endLoop();
    unlinkSocketFile(s.socketPath);
}

void IPCServer::Shared::endLoop()
{
    listenFD.store(-1);
    {
        std::lock_guard mailLock(mailMutex);
        stopping = true;
        if (wakeFD.valid()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wakeFD.get(), &one, sizeof one);
        }
    }
    if (loopThread.joinable())
        loopThread.join();
    // Only now, with the loop gone, can no descriptor number be reused under it.
    listenSocket.reset();
    epollFD.reset();
    wakeFD.reset();
}

void IPCServer::Shared::post(std::uint64_t token, std::string bytes)
{
    std::lock_guard lock(mailMutex);
    if (!mailOpen)
        return;
    mail.push_back(Mail{token, std::move(bytes)});
    if (t_servingLoop == this || wakeSent)
        return;
    wakeSent = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFD.get(), &one, sizeof one);
}

void IPCServer::Shared::run()
{
    t_servingLoop = this;
    // Named, so that a look at the process's threads tells the socket loop apart.
    ::pthread_setname_np(::pthread_self(), "corvelle-ipc");
    epoll_event events[kEventsPerWait];
    for (;;) {
        {
            std::lock_guard lock(mailMutex);
            if (stopping)
                break;
        }
        const int count = ::epoll_wait(epollFD.get(), events, kEventsPerWait, waitMilliseconds(Clock::now()));
        if (count < 0 && errno != EINTR) {
            // Only a broken epoll descriptor gets here. Serving ends only with stop(): pause
            // rather than spin on the error, and try again.
            logLine("socket server: epoll_wait failed errno=" + std::to_string(errno) + "; trying again shortly");
            std::this_thread::sleep_for(kAcceptPause);
            continue;
        }
        if (options.turnBegins)
            options.turnBegins();
        for (int i = 0; i < count; ++i) {
            const std::uint64_t token = events[i].data.u64;
            if (token == kListenToken) {
                acceptReady();
            } else if (token == kWakeToken) {
                std::uint64_t value;
                [[maybe_unused]] const auto got = ::read(wakeFD.get(), &value, sizeof value);
            } else {
                connectionEvent(token, events[i].events);
            }
        }
        deliverMail();
        expireDeadlines(Clock::now());
        if (options.turnEnds)
            options.turnEnds();
    }
    teardown();
    t_servingLoop = nullptr;
}

int IPCServer::Shared::waitMilliseconds(Clock::time_point now) const
{
    std::optional<Clock::time_point> next = acceptResumesAt;
    if (!deadlines.empty() && (!next || deadlines.begin()->first < *next))
        next = deadlines.begin()->first;
    if (!next)
        return -1;
    if (*next <= now)
        return 0;
    // Rounded up, so the loop never wakes just before a deadline and waits again for nothing.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::min<long long>(wait, 60'000));
}

void IPCServer::Shared::acceptReady()
{
    const std::size_t cap = IPCServer::connectionLimit();
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        UniqueFd fd(::accept4(listenSocket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.valid()) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // A signal, or one client that gave up before it was accepted: the next may be there.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO)
                continue;
            pauseAccepting(error);
            return;
        }
        if (acceptFailing) {
            acceptFailing = false;
            acceptPause = kAcceptPause;
            logLine("socket server: accepting connections again");
        }
        const std::size_t held = g_connectionsHeld.load(std::memory_order_relaxed);
        if (held >= cap && !atCap) {
            atCap = true;
            logLine("socket server: " + std::to_string(cap)
                    + " connections held, near the descriptor limit; handing new requests back");
        } else if (held < cap && atCap) {
            atCap = false;
            logLine("socket server: below the descriptor reserve again");
        }
        if (held >= cap + kBriefConnections)
            continue; // closed unread: its hook hears nothing and lets the agent ask itself
        const auto uid = peerUid(fd.get());
        if (!uid || *uid != ownUid)
            continue; // a stranger's connection closes unread
        admit(std::move(fd), held >= cap);
    }
}

void IPCServer::Shared::pauseAccepting(int error)
{
    // Out of descriptors or memory: the connection waits in the listen queue while the loop
    // goes on serving (which frees descriptors) and tries again shortly.
    if (!acceptFailing) {
        acceptFailing = true;
        logLine("socket server: accept failed errno=" + std::to_string(error) + "; trying again shortly");
    }
    epoll_event event{};
    event.data.u64 = kListenToken;
    ::epoll_ctl(epollFD.get(), EPOLL_CTL_MOD, listenSocket.get(), &event);
    acceptResumesAt = Clock::now() + acceptPause;
    acceptPause = std::min(acceptPause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLongestAcceptPause));
}

void IPCServer::Shared::admit(UniqueFd fd, bool handBackRequest)
{
    const std::uint64_t token = nextToken++;
    auto owned = std::make_unique<Connection>();
    owned->fd = std::move(fd);
    owned->handBackRequest = handBackRequest;
    Connection& c = *owned;
    connections.emplace(token, std::move(owned));
    g_connectionsHeld.fetch_add(1, std::memory_order_relaxed);
    // Hooks write their line right after connecting: it is often there already, and then the
    // connection is served without ever entering the poll.
    readLine(token, c);
    const auto found = connections.find(token);
    if (found != connections.end() && found->second->phase == Phase::reading) {
        setDeadline(token, c, Clock::now() + options.readTimeout);
        setInterest(token, c, EPOLLIN);
    }
}

void IPCServer::Shared::connectionEvent(std::uint64_t token, std::uint32_t events)
{
    const auto found = connections.find(token);
    if (found == connections.end())
        return; // closed earlier in this turn
    Connection& c = *found->second;
    switch (c.phase) {
    case Phase::reading:
        readLine(token, c);
        return;
    case Phase::waitingRequest:
    case Phase::waitingControl:
        if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            hungUp(token, c);
        return;
    case Phase::writing:
        flush(token, c);
        return;
    }
}

void IPCServer::Shared::readLine(std::uint64_t token, Connection& c)
{
    switch (readAvailableLine(c.fd.get(), c.line, scratch)) {
    case LineProgress::pending:
        return;
    case LineProgress::empty:
    case LineProgress::tooLong:
        close(token, false);
        return;
    case LineProgress::complete:
        dispatch(token, c);
        return;
    }
}

void IPCServer::Shared::dispatch(std::uint64_t token, Connection& c)
{
    std::optional<CVInbound> message;
    if (!c.line.empty())
        message = decodeInbound(plainAscii(c.line) ? c.line : repairUtf8(c.line));
    std::string().swap(c.line);
    if (!message || (options.remoteHost && message->type == CVMessageType::control)) {
        close(token, false);
        return;
    }
    if (options.remoteHost) {
        message->host = *options.remoteHost;
        message->termMeta.reset();
        message->terminal.reset();
        message->tty.reset();
    }
    setDeadline(token, c, std::nullopt);
    std::weak_ptr<Shared> weak = weak_from_this();

    switch (message->type) {
    case CVMessageType::notify:
        if (onNotify)
            onNotify(std::move(*message));
        close(token, false);
        return;
    case CVMessageType::request: {
        if (c.handBackRequest) {
            close(token, false);
            return;
        }
        c.phase = Phase::waitingRequest;
        c.requestId = makeUuid();
        c.claim = std::make_shared<AnswerClaim>();
        c.owesReply = true;
        countServing(+1);
        if (onRequest) {
            onRequest(c.requestId, *message, [weak, token, claim = c.claim](const CVReply& reply) {
                if (!claim->take())
                    return;
                if (auto shared = weak.lock())
                    shared->post(token, encodeReply(reply) + "\n");
            });
        }
        break;
    }
    case CVMessageType::control: {
        // A command whose client stopped waiting (its line sat in the listen queue, say) is not
        // carried out: the client already reported that nothing answered.
        const double now = replyClockNow();
        if (replyTimePassed(*message, now) || clientGone(c.fd.get())) {
            close(token, false);
            return;
        }
        // The application must act before the moment the client gives up, or before the server's
        // own wait ends; the server answers "timeout" a little after it, so that an answer given
        // in time still wins.
        const double serverWait = std::chrono::duration<double>(options.controlWait).count();
        message->replyBy = std::min(message->replyBy.value_or(now + serverWait), now + serverWait);
        const auto untilReplyBy = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(std::max(*message->replyBy - now, 0.0)));
        c.phase = Phase::waitingControl;
        c.claim = std::make_shared<AnswerClaim>();
        c.owesReply = true;
        countServing(+1);
        if (options.controlShortcut) {
            if (auto answer = options.controlShortcut(*message)) {
                c.claim->take();
                // The hooks answered on the way go out before the client hears its answer.
                deliverMail();
                startWriting(token, c, std::move(*answer) + "\n");
                return;
            }
        }
        setDeadline(token, c, Clock::now() + untilReplyBy + kControlAnswerGrace);
        if (onControl) {
            onControl(*message, [weak, token, claim = c.claim](const std::string& answer) {
                if (!claim->take())
                    return;
                if (auto shared = weak.lock())
                    shared->post(token, answer + "\n");
            });
        }
        break;
    }
    }
    // An answer given inside the callback is written now, before the connection enters the poll.
    deliverMail();
    const auto found = connections.find(token);
    if (found == connections.end() || found->second->phase == Phase::writing)
        return;
    // A waiting request watches for its client's hang-up (half-closing counts, as a read would
    // see the end of the stream); a control connection only for the client going away entirely,
    // since a client may half-close and still read its answer.
    setInterest(token, c, c.phase == Phase::waitingRequest ? std::uint32_t{EPOLLRDHUP} : 0u);
}

void IPCServer::Shared::hungUp(std::uint64_t token, Connection& c)
{
    if (c.claim->take()) {
        if (c.phase == Phase::waitingRequest && onCancel)
            onCancel(c.requestId);
        close(token, true);
        return;
    }
    // An answer was claimed on another thread and is on its way to the mailbox; stop watching
    // (the hang-up would report again and again) and let it be written, or fail quietly.
    setInterest(token, c, 0, false);
}

void IPCServer::Shared::deliverMail()
{
    std::vector<Mail> delivered;
    {
        std::lock_guard lock(mailMutex);
        if (mail.empty())
            return;
        delivered.swap(mail);
        wakeSent = false;
    }
    for (auto& item : delivered) {
        const auto found = connections.find(item.token);
        if (found == connections.end())
            continue; // the client went away, or the control wait ended: the answer is dropped
        Connection& c = *found->second;
        if (c.phase == Phase::waitingRequest || c.phase == Phase::waitingControl)
            startWriting(item.token, c, std::move(item.bytes));
    }
}

void IPCServer::Shared::startWriting(std::uint64_t token, Connection& c, std::string bytes)
{
    c.phase = Phase::writing;
    c.out = std::move(bytes);
    c.written = 0;
    setDeadline(token, c, std::nullopt);
    flush(token, c);
}

void IPCServer::Shared::flush(std::uint64_t token, Connection& c)
{
    while (c.written < c.out.size()) {
        const ssize_t n = ::send(c.fd.get(), c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The rest goes out as the client reads; a client that stops reading is cut off.
            setDeadline(token, c, Clock::now() + options.readTimeout);
            setInterest(token, c, EPOLLOUT);
            return;
        }
        if (n <= 0) {
            close(token, true); // the client went away; nothing else to do
            return;
        }
        c.written += static_cast<std::size_t>(n);
    }
    // Shutting down ends the client's read at once, whoever else holds the connection.
    close(token, true);
}

void IPCServer::Shared::expireDeadlines(Clock::time_point now)
{
    if (acceptResumesAt && *acceptResumesAt <= now) {
        acceptResumesAt.reset();
        if (listening) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u64 = kListenToken;
            ::epoll_ctl(epollFD.get(), EPOLL_CTL_MOD, listenSocket.get(), &event);
        }
    }
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
        const std::uint64_t token = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        const auto found = connections.find(token);
        if (found == connections.end())
            continue;
        Connection& c = *found->second;
        c.deadline.reset();
        if (c.phase == Phase::waitingControl) {
            // No answer in time: the client hears so. An answer already claimed is on its way.
            if (c.claim->take())
                startWriting(token, c, std::string(IPCServer::kControlTimeoutReply) + "\n");
        } else {
            // A line that never came, or a reply the client stopped taking.
            close(token, c.phase == Phase::writing);
        }
    }
}

void IPCServer::Shared::setDeadline(std::uint64_t token, Connection& c, std::optional<Clock::time_point> at)
{
    if (c.deadline)
        deadlines.erase({*c.deadline, token});
    c.deadline = at;
    if (at)
        deadlines.insert({*at, token});
}

void IPCServer::Shared::setInterest(std::uint64_t token, Connection& c, std::uint32_t interest, bool watch)
{
    if (!watch) {
        if (c.registered)
            ::epoll_ctl(epollFD.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
        c.registered = false;
        return;
    }
    if (c.registered && c.interest == interest)
        return;
    epoll_event event{};
    event.events = interest;
    event.data.u64 = token;
    if (::epoll_ctl(epollFD.get(), c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd.get(), &event) != 0) {
        // Without the poll the connection would never be served again.
        logLine("socket server: epoll_ctl failed errno=" + std::to_string(errno) + "; closing a connection");
        if (c.phase == Phase::waitingRequest && c.claim->take() && onCancel)
            onCancel(c.requestId);
        close(token, true);
        return;
    }
    c.registered = true;
    c.interest = interest;
}

void IPCServer::Shared::close(std::uint64_t token, bool shutDown)
{
    const auto found = connections.find(token);
    if (found == connections.end())
        return;
    Connection& c = *found->second;
    if (c.deadline)
        deadlines.erase({*c.deadline, token});
    if (shutDown)
        ::shutdown(c.fd.get(), SHUT_RDWR);
    const bool owed = c.owesReply;
    connections.erase(found); // closing the descriptor also takes it out of the poll
    g_connectionsHeld.fetch_sub(1, std::memory_order_relaxed);
    if (owed)
        countServing(-1);
}

void IPCServer::Shared::countServing(int change)
{
    {
        std::lock_guard lock(servingMutex);
        serving += change;
    }
    if (change < 0)
        servingDone.notify_all();
}

void IPCServer::Shared::teardown()
{
    // Answers given before the stop still reach clients whose sockets take them at once.
    deliverMail();
    {
        std::lock_guard lock(mailMutex);
        mailOpen = false;
        mail.clear();
    }
    std::vector<std::uint64_t> tokens;
    tokens.reserve(connections.size());
    for (const auto& [token, connection] : connections)
        tokens.push_back(token);
    for (const auto token : tokens) {
        const auto found = connections.find(token);
        if (found == connections.end())
            continue;
        Connection& c = *found->second;
        // The application must not wait for a request that can no longer be answered.
        if (c.phase == Phase::waitingRequest && c.claim->take() && onCancel)
            onCancel(c.requestId);
        close(token, true);
    }
    deadlines.clear();
    acceptResumesAt.reset();
    acceptFailing = false;
    acceptPause = kAcceptPause;
    atCap = false;
    listening = false;
}

} // namespace corvelle
