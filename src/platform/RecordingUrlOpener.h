#pragma once

#include "platform/UrlOpener.h"

#include <QList>

namespace corvelle
{

/// An opener for tests: remembers every link that passed the checks, opens nothing.
class RecordingUrlOpener final : public UrlOpener
{
public:
    const QList<QUrl>& opened() const;

protected:
    bool openAllowed(const QUrl& url) override;

private:
    QList<QUrl> m_opened;
};

} // namespace corvelle
