#include "platform/DesktopUrlOpener.h"

#include "core/base/Log.h"

#include <QDesktopServices>

namespace corvelle
{

bool DesktopUrlOpener::openAllowed(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    logLine("could not open a link (scheme " + url.scheme().toStdString() + ")");
    return false;
}

} // namespace corvelle
