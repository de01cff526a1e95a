#include "platform/ScreenShareProbe.h"

#include "platform/X11WindowWatch.h"

#include <QGuiApplication>

#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <set>
#include <string_view>
#include <xcb/xcb.h>

namespace corvelle
{

namespace
{

#if QT_CONFIG(xcb)

// The few libxcb calls the probe makes. The library is looked up only when Qt's X11 platform has
// already loaded it (RTLD_NOLOAD): without it there is no X connection to ask, and the program
// does not need libxcb at link time.
struct Xcb
{
    decltype(&::xcb_get_setup) getSetup = nullptr;
    decltype(&::xcb_setup_roots_iterator) rootsIterator = nullptr;
    decltype(&::xcb_intern_atom) internAtom = nullptr;
    decltype(&::xcb_intern_atom_reply) internAtomReply = nullptr;
    decltype(&::xcb_get_property) getProperty = nullptr;
    decltype(&::xcb_get_property_reply) getPropertyReply = nullptr;
    decltype(&::xcb_get_property_value) propertyValue = nullptr;
    decltype(&::xcb_get_property_value_length) propertyValueLength = nullptr;
    decltype(&::xcb_query_tree) queryTree = nullptr;
    decltype(&::xcb_query_tree_reply) queryTreeReply = nullptr;
    decltype(&::xcb_query_tree_children) treeChildren = nullptr;
    decltype(&::xcb_query_tree_children_length) treeChildrenLength = nullptr;
    decltype(&::xcb_get_window_attributes) getAttributes = nullptr;
    decltype(&::xcb_get_window_attributes_reply) getAttributesReply = nullptr;

    static const Xcb* loaded()
    {
        static const std::unique_ptr<Xcb> instance = load();
        return instance.get();
    }

private:
    static std::unique_ptr<Xcb> load()
    {
        void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return nullptr;
        auto xcb = std::make_unique<Xcb>();
        bool complete = true;
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            complete = complete && function != nullptr;
        };
        find(xcb->getSetup, "xcb_get_setup");
        find(xcb->rootsIterator, "xcb_setup_roots_iterator");
        find(xcb->internAtom, "xcb_intern_atom");
        find(xcb->internAtomReply, "xcb_intern_atom_reply");
        find(xcb->getProperty, "xcb_get_property");
        find(xcb->getPropertyReply, "xcb_get_property_reply");
        find(xcb->propertyValue, "xcb_get_property_value");
        find(xcb->propertyValueLength, "xcb_get_property_value_length");
        find(xcb->queryTree, "xcb_query_tree");
        find(xcb->queryTreeReply, "xcb_query_tree_reply");
        find(xcb->treeChildren, "xcb_query_tree_children");
        find(xcb->treeChildrenLength, "xcb_query_tree_children_length");
        find(xcb->getAttributes, "xcb_get_window_attributes");
        find(xcb->getAttributesReply, "xcb_get_window_attributes_reply");
        return complete ? std::move(xcb) : nullptr;
    }
};

struct FreeReply
{
    void operator()(void* reply) const
    {
        std::free(reply);
    }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t atom(const Xcb& x, xcb_connection_t* connection, std::string_view name)
{
    const Reply<xcb_intern_atom_reply_t> reply(x.internAtomReply(
        connection, x.internAtom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> managedWindows(const Xcb& x, xcb_connection_t* connection, xcb_window_t root)
{
    const xcb_atom_t clientList = atom(x, connection, "_NET_CLIENT_LIST");
    if (clientList == XCB_ATOM_NONE)
        return {};
    const Reply<xcb_get_property_reply_t> reply(x.getPropertyReply(
        connection, x.getProperty(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* windows = static_cast<const xcb_window_t*>(x.propertyValue(reply.get()));
    const int count = x.propertyValueLength(reply.get()) / 4;
    return std::vector<xcb_window_t>(windows, windows + count);
}

std::vector<xcb_window_t> topLevelWindows(const Xcb& x, xcb_connection_t* connection, xcb_window_t root)
{
    const Reply<xcb_query_tree_reply_t> reply(x.queryTreeReply(connection, x.queryTree(connection, root), nullptr));
    if (!reply)
        return {};
    const xcb_window_t* children = x.treeChildren(reply.get());
    return std::vector<xcb_window_t>(children, children + x.treeChildrenLength(reply.get()));
}

std::optional<std::vector<std::string>> x11WindowNames()
{
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    const Xcb* x = Xcb::loaded();
    if (!connection || !x)
        return std::nullopt;
    const xcb_screen_iterator_t screens = x->rootsIterator(x->getSetup(connection));
    if (!screens.data)
        return std::nullopt;
    const xcb_window_t root = screens.data->root;

    // The window manager's clients carry the titles; the root's own children add the windows it
    // does not manage (panels and indicators that place themselves).
    std::vector<xcb_window_t> windows;
    std::set<xcb_window_t> seen;
    for (const auto& list : {managedWindows(*x, connection, root), topLevelWindows(*x, connection, root)}) {
        for (xcb_window_t window : list) {
            if (seen.insert(window).second)
                windows.push_back(window);
        }
    }

    const xcb_atom_t netWmName = atom(*x, connection, "_NET_WM_NAME");
    const xcb_atom_t utf8String = atom(*x, connection, "UTF8_STRING");
    struct Pending
    {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t plainName;
    };
    // Every request goes out before the first answer is awaited: one round trip for the lot.
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    for (xcb_window_t window : windows) {
        pending.push_back({x->getAttributes(connection, window),
                           x->getProperty(connection, 0, window, netWmName, utf8String, 0, 1024),
                           x->getProperty(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024)});
    }
    auto text = [&](xcb_get_property_cookie_t cookie) -> std::string {
        const Reply<xcb_get_property_reply_t> reply(x->getPropertyReply(connection, cookie, nullptr));
        if (!reply || reply->format != 8)
            return {};
        return std::string(static_cast<const char*>(x->propertyValue(reply.get())),
                           static_cast<std::size_t>(x->propertyValueLength(reply.get())));
    };

    std::vector<std::string> names;
    for (const auto& request : pending) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            x->getAttributesReply(connection, request.attributes, nullptr));
        std::string netName = text(request.netName);
        std::string plainName = text(request.plainName);
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        names.push_back(!netName.empty() ? std::move(netName) : std::move(plainName));
    }
    return names;
}

#endif

} // namespace

SystemScreenShareProbe::SystemScreenShareProbe() = default;

SystemScreenShareProbe::~SystemScreenShareProbe() = default;

bool SystemScreenShareProbe::watch(QObject* receiver, std::function<void()> changed)
{
    m_watch.reset();
    // Only where the window names come from X: elsewhere there is nothing to watch.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    m_watch = X11WindowWatch::start(receiver, std::move(changed));
    return m_watch != nullptr;
}

bool SystemScreenShareProbe::sessionReportsSharing() const
{
    return false;
}

std::optional<std::vector<std::string>> SystemScreenShareProbe::onScreenWindowNames() const
{
#if QT_CONFIG(xcb)
    return x11WindowNames();
#else
    return std::nullopt;
#endif
}

} // namespace corvelle
