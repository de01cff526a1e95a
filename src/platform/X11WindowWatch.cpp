#include "platform/X11WindowWatch.h"

#include "core/base/Log.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string_view>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace corvelle
{
using Clock = std::chrono::steady_clock;

namespace
{

struct FreeReply
{
    void operator()(void* reply) const
    {
        std::free(reply);
    }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

struct X11WindowWatch::Worker
{
    std::function<void()> changed;
    std::chrono::milliseconds settle{};
    std::chrono::milliseconds renameSettle{};
    std::mutex lock;
    QObject* receiver = nullptr; // null once stopped
    xcb_connection_t* connection = nullptr;
    int screenNumber = 0;
    int wake = -1;
    std::thread thread;

    // The thread's own.
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t clientList = XCB_ATOM_NONE;
    xcb_atom_t netWmName = XCB_ATOM_NONE;
    std::set<xcb_window_t> listened;

    void post(const std::shared_ptr<Worker>& self)
    {
        std::lock_guard guard(lock);
        if (!receiver)
            return;
        QMetaObject::invokeMethod(
            receiver,
            [self] {
                {
                    std::lock_guard check(self->lock);
                    if (!self->receiver)
                        return;
                }
                self->changed();
            },
            Qt::QueuedConnection);
    }

    /// Asks for the name changes of every managed and top-level window not yet listened to.
    void listenToWindows()
    {
        std::vector<xcb_window_t> windows;
        const Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
        if (list && list->format == 32) {
            const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(values, values + xcb_get_property_value_length(list.get()) / 4);
        }
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        std::set<xcb_window_t> now(windows.begin(), windows.end());
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        for (const xcb_window_t window : now)
            if (!listened.count(window))
                xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
        // Windows gone are forgotten; a new one may take an old number.
        listened = std::move(now);
        xcb_flush(connection);
    }

    void run(const std::shared_ptr<Worker>& self)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        root = screens.data->root;
        clientList = atom(connection, "_NET_CLIENT_LIST");
        netWmName = atom(connection, "_NET_WM_NAME");
        const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &rootMask);
        listenToWindows();

        std::optional<Clock::time_point> due;
        std::optional<Clock::time_point> renameDue;
        bool relisten = false;
        for (;;) {
            while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
                bool counts = false;
                switch (event->response_type & 0x7f) {
                case XCB_PROPERTY_NOTIFY: {
                    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                    if (property->window == root) {
                        counts = property->atom == clientList && clientList != XCB_ATOM_NONE;
                        relisten = relisten || counts;
                    } else if (property->atom == netWmName || property->atom == XCB_ATOM_WM_NAME) {
                        // Terminals retitle themselves many times a second while an agent works:
                        // renames are gathered for longer than windows coming and going.
                        if (!renameDue)
                            renameDue = Clock::now() + renameSettle;
                    }
                    break;
                }
                case XCB_CREATE_NOTIFY:
                case XCB_DESTROY_NOTIFY:
                    relisten = true;
                    break;
                case XCB_MAP_NOTIFY:
                case XCB_UNMAP_NOTIFY:
                    counts = true;
                    break;
                default:
                    // Moves and resizes, and the errors of windows gone before they were listened to.
                    break;
                }
                if (counts && !due)
                    due = Clock::now() + settle;
            }
            if (xcb_connection_has_error(connection)) {
                logLine("window watch: the X connection was lost; windows are no longer watched");
                return;
            }
            if (relisten) {
                relisten = false;
                listenToWindows();
                continue; // the listing's replies may have brought events along
            }
            std::optional<Clock::time_point> next = due;
            if (renameDue && (!next || *renameDue < *next))
                next = renameDue;
            int timeout = -1;
            if (next)
                timeout = static_cast<int>(
                    std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count()));
            pollfd waits[2] = {{wake, POLLIN, 0}, {xcb_get_file_descriptor(connection), POLLIN, 0}};
            if (::poll(waits, 2, timeout) < 0 && errno != EINTR)
                return;
            if (waits[0].revents)
                return;
            const auto now = Clock::now();
            if ((due && now >= *due) || (renameDue && now >= *renameDue)) {
                // One report covers every change so far.
                due.reset();
                renameDue.reset();
                post(self);
            }
        }
    }
};

std::unique_ptr<X11WindowWatch> X11WindowWatch::start(QObject* receiver,
                                                      std::function<void()> changed,
                                                      std::chrono::milliseconds settle,
                                                      std::chrono::milliseconds renameSettle)
{
    auto worker = std::make_shared<Worker>();
    worker->changed = std::move(changed);
    worker->settle = settle;
    worker->renameSettle = renameSettle;
    worker->receiver = receiver;
    worker->connection = xcb_connect(nullptr, &worker->screenNumber);
    if (xcb_connection_has_error(worker->connection)) {
        xcb_disconnect(worker->connection);
        return nullptr;
    }
    worker->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (worker->wake < 0) {
        xcb_disconnect(worker->connection);
        return nullptr;
    }
    try {
        worker->thread = std::thread([self = worker] { self->run(self); });
    } catch (const std::system_error& error) {
        logLine(std::string("window watch: could not start its thread: ") + error.what());
        xcb_disconnect(worker->connection);
        ::close(worker->wake);
        return nullptr;
    }
    return std::unique_ptr<X11WindowWatch>(new X11WindowWatch(std::move(worker)));
}

X11WindowWatch::X11WindowWatch(std::shared_ptr<Worker> worker)
    : m_worker(std::move(worker))
{
}

X11WindowWatch::~X11WindowWatch()
{
    {
        std::lock_guard guard(m_worker->lock);
        m_worker->receiver = nullptr;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_worker->wake, &one, sizeof one);
    m_worker->thread.join();
    xcb_disconnect(m_worker->connection);
    ::close(m_worker->wake);
}

} // namespace corvelle
