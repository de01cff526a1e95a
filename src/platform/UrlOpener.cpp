#include "platform/UrlOpener.h"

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

UrlOpener& UrlOpener::shared()
{
    if (g_override)
        return *g_override;
    static DesktopUrlOpener desktop;
    return desktop;
}

void UrlOpener::setShared(UrlOpener* opener)
{
    g_override = opener;
}

bool UrlOpener::isOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    if (scheme == QStringLiteral("file"))
        return url.isLocalFile() && url.host().isEmpty() && !url.toLocalFile().isEmpty();
    return false;
}

} // namespace corvelle
