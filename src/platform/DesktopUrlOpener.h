#pragma once

#include "platform/UrlOpener.h"

namespace corvelle
{

/// Opens links with the desktop's handlers through `xdg-open` (`QDesktopServices` where there is
/// none): the URL is handed over as one argument, never through a shell line, and the handler gets
/// the environment children get. Reported opens run `xdg-open` on a thread of their own and wait a
/// few seconds for it: it ends at once, with a failure status, when no application
/// takes the link, and keeps running (or ends well) when one did.
class DesktopUrlOpener final : public UrlOpener
{
public:
    /// How long a reported open waits for xdg-open to give up.
    static constexpr double kSettleSeconds = 5;

protected:
    bool openAllowed(const QUrl& url) override;
    void openAllowedReporting(const QUrl& url, Reported done) override;
};

} // namespace corvelle
