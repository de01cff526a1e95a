#pragma once

#include "platform/AppCatalog.h"

#include <QStringList>

namespace corvelle
{

/// Applications from the XDG desktop entries ("<data dir>/applications/<id>.desktop") and their
/// icons from the icon theme, then from the "hicolor" folders and "pixmaps" of the data dirs,
/// which is where a desktop without a configured theme (or the offscreen platform) still finds
/// them.
class XdgAppCatalog final : public AppCatalog
{
public:
    /// Searches $XDG_DATA_HOME and $XDG_DATA_DIRS (with their defaults), read at each look-up.
    XdgAppCatalog() = default;
    /// Searches only `dataDirs`, in order (for tests).
    explicit XdgAppCatalog(QStringList dataDirs);

    std::optional<AppEntry> application(const QString& id) const override;
    QIcon icon(const AppEntry& entry) const override;

    /// The "Icon" value of a desktop entry's text, or none when the entry is hidden
    /// ("Hidden=true") or has no "[Desktop Entry]" group. Keys of other groups (actions) are
    /// ignored.
    static std::optional<QString> parseIcon(const QString& desktopEntry);

private:
    QStringList dataDirs() const;

    std::optional<QStringList> m_dataDirs;
};

} // namespace corvelle
