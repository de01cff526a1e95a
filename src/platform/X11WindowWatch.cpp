#include "platform/X11WindowWatch.h"

#include "core/base/Log.h"
#include "platform/GuiThread.h"
#include "platform/X11Windows.h"

#include <QMetaObject>
#include <QObject>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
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

std::vector<xcb_window_t> managedWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList)
{
    if (clientList == XCB_ATOM_NONE)
        return {};
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_window_t>(windows, windows + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<xcb_window_t> topLevelWindows(xcb_connection_t* connection, xcb_window_t root)
{
    const Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(reply.get()));
}

// The window manager's clients, then the root's children it does not manage (panels and
// indicators that place themselves), each once.
std::vector<xcb_window_t> listedWindows(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList)
{
    std::vector<xcb_window_t> windows;
    std::set<xcb_window_t> seen;
    for (const auto& list : {managedWindows(connection, root, clientList), topLevelWindows(connection, root)})
        for (const xcb_window_t window : list)
            if (seen.insert(window).second)
                windows.push_back(window);
    return windows;
}

} // namespace

std::vector<std::string> X11WindowWatch::windowNames(xcb_connection_t* connection, int screenNumber)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    if (!screens.data)
        return {};
    const std::vector<xcb_window_t> windows =
        listedWindows(connection, screens.data->root, atom(connection, "_NET_CLIENT_LIST"));
    const xcb_atom_t netWmName = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = atom(connection, "UTF8_STRING");
    struct Pending
    {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t plainName;
    };
    // Every request goes out before the first answer is awaited: one round trip for the lot.
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (const xcb_window_t window : windows)
        pending.push_back({xcb_get_window_attributes(connection, window),
                           xcb_get_property(connection, 0, window, netWmName, utf8String, 0, 1024),
                           xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024)});
    const auto text = [&](xcb_get_property_cookie_t cookie) -> std::string {
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply || reply->format != 8)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    };
    std::vector<std::string> names;
    for (const Pending& request : pending) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, request.attributes, nullptr));
        std::string netName = text(request.netName);
        std::string plainName = text(request.plainName);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        names.push_back(!netName.empty() ? std::move(netName) : std::move(plainName));
    }
    return names;
}

struct X11WindowWatch::Worker
{
    Changed changed;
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

    // Reads the names here, on the watch's thread, and hands them over finished.
    void post(const std::shared_ptr<Worker>& self)
    {
        std::vector<std::string> names = windowNames(connection, screenNumber);
        std::lock_guard guard(lock);
        if (!receiver)
            return;
        GuiThread::postTo(receiver, [self, names = std::move(names)] {
            {
                std::lock_guard check(self->lock);
                if (!self->receiver)
                    return;
            }
            self->changed(names);
        });
    }

    /// Asks for the name changes of every managed and top-level window not yet listened to.
    void listenToWindows()
    {
        const std::vector<xcb_window_t> windows = listedWindows(connection, root, clientList);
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
        // The names as the watch begins: whoever follows them needs no reading of their own.
        post(self);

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
                                                      Changed changed,
                                                      std::chrono::milliseconds settle,
                                                      std::chrono::milliseconds renameSettle)
{
    auto worker = std::make_shared<Worker>();
    worker->changed = std::move(changed);
    worker->settle = settle;
    worker->renameSettle = renameSettle;
    worker->receiver = receiver;
    worker->connection = X11Windows::connectOwn(&worker->screenNumber);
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
