/*
 * Chooses the trust check: shared() returns the pointer set by setShared when there is one, else a
 * function-local X11AccessibilityTrust; both accessors check for the main thread.
 */
#include "platform/AccessibilityTrust.h"

#include "core/base/OwningThread.h"

#include <QGuiApplication>

namespace corvelle
{

namespace
{

AccessibilityTrust* g_shared = nullptr;

} // namespace

AccessibilityTrust::~AccessibilityTrust() = default;

AccessibilityTrust& AccessibilityTrust::shared()
{
    OwningThread::checkMainThread("AccessibilityTrust::shared");
    static X11AccessibilityTrust system;
    return g_shared ? *g_shared : system;
}

void AccessibilityTrust::setShared(AccessibilityTrust* trust)
{
    OwningThread::checkMainThread("AccessibilityTrust::setShared");
    g_shared = trust;
}

bool X11AccessibilityTrust::isTrusted()
{
#if QT_CONFIG(xcb)
    // Trusted only when a Qt application exists on the X11 platform with a live connection;
    // otherwise false.
    auto* native = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native && native->connection();
#else
    return false;
#endif
}

} // namespace corvelle
