#include "platform/X11Windows.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <xcb/xcb.h>

namespace corvelle::X11Windows
{
namespace
{

struct FreeDeleter
{
    void operator()(void* pointer) const
    {
        std::free(pointer);
    }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

Reply<xcb_get_property_reply_t> property(Window window, std::uint32_t name, std::uint32_t type, std::uint32_t length)
{
    xcb_connection_t* xcb = connection();
    if (!xcb || !window || !name)
        return nullptr;
    const auto cookie = xcb_get_property(xcb, 0, window, name, type, 0, length);
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(xcb, cookie, nullptr));
}

// The first 32-bit value of a property of the expected type and format.
std::optional<std::uint32_t> cardinal(Window window, const char* name, std::uint32_t type)
{
    const auto reply = property(window, atom(name), type, 1);
    if (!reply || reply->type != type || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

} // namespace

xcb_connection_t* connection()
{
    // A program without a GUI (a QCoreApplication) has no display connection to ask.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* application = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return application ? application->connection() : nullptr;
}

xcb_connection_t* connectOwn(int* screen)
{
    static std::mutex connecting;
    const std::lock_guard guard(connecting);
    return xcb_connect(nullptr, screen);
}

Window rootWindow()
{
    xcb_connection_t* xcb = connection();
    if (!xcb)
        return 0;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(xcb));
    return screens.rem > 0 ? screens.data->root : 0;
}

std::uint32_t atom(const char* name)
{
    xcb_connection_t* xcb = connection();
    if (!xcb)
        return 0;
    // One X connection per process (Qt's), so the names can be remembered for good. The file
    // threads' terminal look-ups ask too, so the memory is locked; never over the round trip,
    // which two threads may then both make for one name, with the same answer.
    static std::mutex lock;
    static std::map<std::string, std::uint32_t, std::less<>> known;
    {
        const std::lock_guard guard(lock);
        if (const auto found = known.find(std::string_view(name)); found != known.end())
            return found->second;
    }
    const auto cookie = xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookie, nullptr));
    if (!reply)
        return 0;
    const std::lock_guard guard(lock);
    known.emplace(name, reply->atom);
    return reply->atom;
}

std::optional<Window> activeWindow()
{
    const auto window = cardinal(rootWindow(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    if (!window || *window == 0)
        return std::nullopt;
    return window;
}

std::optional<pid_t> windowPid(Window window)
{
    const auto pid = cardinal(window, "_NET_WM_PID", XCB_ATOM_CARDINAL);
    if (!pid || *pid == 0 || *pid > 0x7fffffff)
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

std::optional<std::string> windowClass(Window window)
{
    const auto reply = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return std::nullopt;
    // Two NUL-terminated strings: the instance name, then the class.
    const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const auto end = value.find('\0');
    if (end == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = value.substr(end + 1);
    rest = rest.substr(0, rest.find('\0'));
    if (rest.empty())
        return std::nullopt;
    return std::string(rest);
}

std::vector<Window> clientWindows()
{
    std::vector<Window> windows;
    xcb_connection_t* xcb = connection();
    const Window root = rootWindow();
    if (!xcb || !root)
        return windows;
    if (const auto list = property(root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 4096);
        list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(list.get())) / 4;
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(list.get()));
        windows.assign(values, values + count);
        return windows;
    }
    // No window manager keeps a list: the programs' own windows are the root's children.
    const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            windows.push_back(children[i]);
    }
    return windows;
}

bool activate(Window window)
{
    xcb_connection_t* xcb = connection();
    const Window root = rootWindow();
    const std::uint32_t type = atom("_NET_ACTIVE_WINDOW");
    if (!xcb || !root || !window || !type)
        return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // Source 2: a pager, i.e. a direct request of the user, which window managers honour even
    // when the application asking is not in front (focus-stealing prevention lets it through).
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = 0;
    xcb_send_event(xcb,
                   0,
                   root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(xcb);
    return true;
}

bool giveKeyboard(Window window)
{
    if (!activate(window))
        return false;
    xcb_connection_t* xcb = connection();
    xcb_set_input_focus(xcb, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(xcb);
    return true;
}

ActiveWindowQuery::ActiveWindowQuery()
    : m_connection(connection())
{
    const Window root = rootWindow();
    const std::uint32_t name = atom("_NET_ACTIVE_WINDOW");
    if (!m_connection || !root || !name)
        return;
    m_sequence = xcb_get_property(m_connection, 0, root, name, XCB_ATOM_WINDOW, 0, 1).sequence;
    m_pending = true;
    xcb_flush(m_connection);
}

ActiveWindowQuery::~ActiveWindowQuery()
{
    if (m_pending)
        xcb_discard_reply(m_connection, m_sequence);
}

std::optional<Window> ActiveWindowQuery::answer()
{
    if (!m_pending)
        return std::nullopt;
    m_pending = false;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(m_connection, xcb_get_property_cookie_t{m_sequence}, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    Window window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    if (window == 0)
        return std::nullopt;
    return window;
}

} // namespace corvelle::X11Windows
