#pragma once

#include <QUrl>

namespace corvelle
{

/// Opens links the user clicked: web pages in the default browser, local files in their default
/// application. Every open of a link goes through here, so tests record instead of starting
/// programs.
class UrlOpener
{
public:
    virtual ~UrlOpener();

    /// Opens `url` when `isOpenable` allows it; false when refused or when opening failed.
    bool open(const QUrl& url);

    /// The opener the application uses: the desktop one unless a test set another.
    static UrlOpener& shared();
    /// Replaces the shared opener (not owned); null restores the desktop one. GUI thread only.
    static void setShared(UrlOpener* opener);

    /// Only http and https links with a host and local file links are opened; any other scheme
    /// could start an arbitrary handler with text an agent wrote.
    static bool isOpenable(const QUrl& url);

protected:
    virtual bool openAllowed(const QUrl& url) = 0;
};

} // namespace corvelle
