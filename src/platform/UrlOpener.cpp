/*
 * Every link passes isOpenable before the overridable openAllowed runs; the reporting variant
 * turns that into an optional error text, and shared returns a test override or a static desktop
 * opener.
 */
#include "platform/UrlOpener.h"

#include "core/base/OwningThread.h"
#include "platform/DesktopUrlOpener.h"

namespace corvelle
{

namespace
{
UrlOpener* g_override = nullptr;
}

UrlOpener::~UrlOpener() = default;

bool UrlOpener::open(const QUrl& url)
{
    if (!isOpenable(url))
        return false;
    return openAllowed(url);
}

void UrlOpener::openReporting(const QUrl& url, Reported done)
{
    if (!isOpenable(url)) {
        if (done)
            done(QStringLiteral("this link is not opened"));
        return;
    }
    openAllowedReporting(url, std::move(done));
}

void UrlOpener::openAllowedReporting(const QUrl& url, Reported done)
{
    const bool opened = openAllowed(url);
    // done gets no text on success and a generic message when openAllowed returns false.
    if (done)
        done(opened ? std::nullopt : std::optional<QString>(QStringLiteral("no application could open it")));
}

UrlOpener& UrlOpener::shared()
{
    OwningThread::checkMainThread("UrlOpener::shared");
    if (g_override)
        return *g_override;
    static DesktopUrlOpener desktop;
    return desktop;
}

void UrlOpener::setShared(UrlOpener* opener)
{
    OwningThread::checkMainThread("UrlOpener::setShared");
    g_override = opener;
}

bool UrlOpener::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    // Web links need a host, and local files need no host and a non-empty path; any other scheme,
    // such as mailto, is refused.
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    if (scheme == QStringLiteral("file"))
        return url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty();
    return false;
}

} // namespace corvelle
