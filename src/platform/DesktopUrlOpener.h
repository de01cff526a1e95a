#pragma once

#include "platform/UrlOpener.h"

namespace corvelle
{

/// Opens links with the desktop's handlers (`QDesktopServices`): the URL is handed over as one
/// argument, never through a shell line.
class DesktopUrlOpener final : public UrlOpener
{
protected:
    bool openAllowed(const QUrl& url) override;
};

} // namespace corvelle
