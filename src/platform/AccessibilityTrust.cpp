#include "platform/AccessibilityTrust.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <xcb/xcb.h>

namespace corvelle
{

namespace
{

AccessibilityTrust* g_shared = nullptr;

constexpr char kRecordExtension[] = "RECORD";

#if QT_CONFIG(xcb)
// libxcb is looked up only when Qt's X11 platform has already loaded it: without it there is no
// connection to ask, and the program needs no libxcb at link time.
bool recordExtensionPresent(xcb_connection_t* connection)
{
    static void* const library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    using Query = decltype(&::xcb_query_extension);
    using QueryReply = decltype(&::xcb_query_extension_reply);
    static const auto query = reinterpret_cast<Query>(::dlsym(library, "xcb_query_extension"));
    static const auto queryReply = reinterpret_cast<QueryReply>(::dlsym(library, "xcb_query_extension_reply"));
    if (!query || !queryReply)
        return false;
    const auto cookie = query(connection, static_cast<uint16_t>(std::strlen(kRecordExtension)), kRecordExtension);
    xcb_query_extension_reply_t* reply = queryReply(connection, cookie, nullptr);
    if (!reply)
        return false;
    const bool present = reply->present != 0;
    std::free(reply);
    return present;
}
#endif

} // namespace

AccessibilityTrust::~AccessibilityTrust() = default;

AccessibilityTrust& AccessibilityTrust::shared()
{
    static X11AccessibilityTrust system;
    return g_shared ? *g_shared : system;
}

void AccessibilityTrust::setShared(AccessibilityTrust* trust)
{
    g_shared = trust;
}

bool X11AccessibilityTrust::isTrusted()
{
#if QT_CONFIG(xcb)
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = native ? native->connection() : nullptr;
    if (!connection)
        return false;
    // A server's extensions do not change while it runs, so the polls that follow cost nothing.
    if (connection != m_askedConnection) {
        m_askedConnection = connection;
        m_recordPresent = recordExtensionPresent(connection);
    }
    return m_recordPresent;
#else
    return false;
#endif
}

} // namespace corvelle
