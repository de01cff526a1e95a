/*
 * Test opener that records each URL reaching openAllowed and always reports it opened.
 */
#include "platform/RecordingUrlOpener.h"

namespace corvelle
{

const QList<QUrl>& RecordingUrlOpener::opened() const
{
    return m_opened;
}

bool RecordingUrlOpener::openAllowed(const QUrl& url)
{
    m_opened << url;
    return true;
}

} // namespace corvelle
