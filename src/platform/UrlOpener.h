#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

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

    /// Called on the GUI thread with the reason when no application took the link, else none.
    using Reported = std::function<void(std::optional<QString> failure)>;
    /// Opens `url` like `open`, for an action the user started and must hear about when it
    /// fails; `done` runs once, on the GUI thread, possibly before this returns. GUI thread only.
    void openReporting(const QUrl& url, Reported done);

    /// The opener the application uses: the desktop one unless a test set another.
    static UrlOpener& shared();
    /// Replaces the shared opener (not owned); null restores the desktop one. GUI thread only.
    static void setShared(UrlOpener* opener);

    /// Only http and https links with a host and local file links are opened; any other scheme
    /// could start an arbitrary handler with text an agent wrote.
    static bool isOpenable(const QUrl& url);

protected:
    virtual bool openAllowed(const QUrl& url) = 0;
    /// What `openReporting` does with an allowed link: by default `openAllowed`, answered at once.
    virtual void openAllowedReporting(const QUrl& url, Reported done);
};

} // namespace corvelle
