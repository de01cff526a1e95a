/*
 * Test catalogue backed by a map from id to icon: install and remove edit it, and application
 * records each queried id, even unknown ones, before looking it up.
 */
#include "platform/RecordingAppCatalog.h"

namespace corvelle
{

void RecordingAppCatalog::install(const QString& id, const QIcon& icon)
{
    m_apps[id] = icon;
}

void RecordingAppCatalog::remove(const QString& id)
{
    m_apps.erase(id);
}

std::optional<AppEntry> RecordingAppCatalog::application(const QString& id) const
{
    m_lookups << id;
    if (m_apps.find(id) == m_apps.end())
        return std::nullopt;
    // A known id gets a made-up desktop-file path, e.g. "term" gives
    // /fake/applications/term.desktop.
    return AppEntry{id, QStringLiteral("/fake/applications/") + id + QStringLiteral(".desktop"), id};
}

QIcon RecordingAppCatalog::icon(const AppEntry& entry) const
{
    auto found = m_apps.find(entry.id);
    return found == m_apps.end() ? QIcon() : found->second;
}

const QStringList& RecordingAppCatalog::lookups() const
{
    return m_lookups;
}

} // namespace corvelle
