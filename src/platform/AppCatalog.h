#pragma once

#include <QIcon>
#include <QString>

#include <optional>

namespace corvelle
{

/// An installed application as its desktop entry describes it.
struct AppEntry
{
    /// The desktop-file id without ".desktop" ("debian-xterm", "org.gnome.Terminal").
    QString id;
    /// The entry's file.
    QString desktopFile;
    /// The entry's "Icon" value: an icon-theme name or an absolute path; may be empty.
    QString iconName;

    bool operator==(const AppEntry&) const = default;
};

/// The installed applications and their icons, found by application id. On Linux the id is a
/// desktop-file id and the icon comes through the icon theme.
class AppCatalog
{
public:
    virtual ~AppCatalog();

    /// The application installed under `id`; none when no entry exists, the entry is hidden or
    /// the id is not a plain desktop-file id.
    virtual std::optional<AppEntry> application(const QString& id) const = 0;
    /// The application's icon; a null icon when none can be found.
    virtual QIcon icon(const AppEntry& entry) const = 0;

    /// The catalogue the application uses: the XDG one unless a test set another.
    static AppCatalog& shared();
    /// Replaces the shared catalogue (not owned); null restores the XDG one. GUI thread only.
    static void setShared(AppCatalog* catalog);

    /// Whether `id` may name a desktop file: letters, digits, ".", "_" and "-", not starting
    /// with a dot, so an id never steps out of the applications folder.
    static bool isValidId(const QString& id);
};

} // namespace corvelle
