#pragma once

#include "platform/AppCatalog.h"

#include <QStringList>

#include <map>

namespace corvelle
{

/// A catalogue for tests: holds the applications a test installs and remembers every id asked
/// for.
class RecordingAppCatalog final : public AppCatalog
{
public:
    /// Installs `id` with `icon` (a null icon stands for an entry whose icon is missing).
    void install(const QString& id, const QIcon& icon);
    void remove(const QString& id);

    std::optional<AppEntry> application(const QString& id) const override;
    QIcon icon(const AppEntry& entry) const override;

    /// Every id passed to `application`, in order.
    const QStringList& lookups() const;

private:
    std::map<QString, QIcon> m_apps;
    mutable QStringList m_lookups;
};

} // namespace corvelle
