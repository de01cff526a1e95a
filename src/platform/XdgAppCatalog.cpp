/*
 * Finds an application's desktop entry by id and turns its "Icon" value into a QIcon.
 * `application` walks `dataDirs()` in order, reads the first "<dir>/applications/<id>.desktop"
 * that `RegularFile::read` returns within `kMaxEntryBytes`, and lets `parseIcon` pull the icon
 * name out of the "[Desktop Entry]" group. `icon` then tries that name as an absolute file, then
 * the icon theme, then each data dir's "hicolor" folders by size and suffix, and last the
 * "pixmaps" folders. Every file candidate goes through `isReadableImage` before it becomes an
 * icon. Unless fixed at construction, the data dirs come from the environment anew at each call.
 */
#include "platform/XdgAppCatalog.h"

#include "core/base/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <array>

namespace corvelle
{

namespace
{

// Desktop entries are a few kilobytes; a larger "entry" is not one we read.
constexpr std::size_t kMaxEntryBytes = 256 * 1024;

// Only a regular file can be an icon: a named pipe put in an icon folder must not hang the
// GUI thread that builds the row.
bool isReadableImage(const QString& path)
{
    // The opened file is only a gate: a path that `RegularFile::open` refuses never reaches
    // QImageReader, which opens the path again itself.
    auto file = RegularFile::open(path.toStdString());
    if (!file)
        return false;
    QImageReader reader(path);
    // `canRead` only asks whether some image handler recognises the data; the image is not decoded
    // here.
    return reader.canRead();
}

bool formatSupported(const QString& suffix)
{
    // A function-local static, so the list of formats is built once per process, on the first
    // call.
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // An exact byte comparison of the Latin-1 suffix against the reader's format names.
    return formats.contains(suffix.toLatin1());
}

} // namespace

XdgAppCatalog::XdgAppCatalog(QStringList dataDirs)
    : m_dataDirs(std::move(dataDirs))
{
}

QStringList XdgAppCatalog::dataDirs() const
{
    // Directories given to the constructor replace the environment entirely, home directory
    // included.
    if (m_dataDirs)
        return *m_dataDirs;
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative $XDG_DATA_HOME counts as unset, so "data" falls back to "<home>/.local/share".
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << home;
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    // Only an empty or unset variable takes the default; a value of only colons, such as ":::",
    // splits into nothing and leaves the home directory alone.
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : system.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs << dir;
    }
    return dirs;
}

std::optional<QString> XdgAppCatalog::parseIcon(const QString& desktopEntry)
{
    // `inEntry` follows the group of the current line, while `sawEntry` remembers that a "[Desktop
    // Entry]" group appeared at all.
    bool inEntry = false;
    bool sawEntry = false;
    QString icon;
    for (const QString& rawLine : desktopEntry.split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header switches the state, so keys under "[Desktop Action new]" and
            // similar groups are skipped.
            inEntry = line == QStringLiteral("[Desktop Entry]");
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips a line with no '=' (index -1) and one with an empty key such as "=x" (index 0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Returns at once, even when an "Icon" key came earlier; only the exact value "true" hides
        // the entry.
        if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            return std::nullopt;
        // A later "Icon" line replaces an earlier one. An entry group with no "Icon" key yields an
        // empty name, not none.
        if (key == QStringLiteral("Icon"))
            icon = value;
    }
    if (!sawEntry)
        return std::nullopt;
    return icon;
}

std::optional<AppEntry> XdgAppCatalog::application(const QString& id) const
{
    // An id that `isValidId` refuses is never built into a path.
    if (!isValidId(id))
        return std::nullopt;
    for (const QString& dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + id + QStringLiteral(".desktop");
        // When `read` gives nothing, the next data dir is tried.
        auto text = RegularFile::read(path.toStdString(), kMaxEntryBytes);
        if (!text)
            continue;
        // The first entry found for an id hides the others, hidden or not.
        auto icon = parseIcon(QString::fromUtf8(text.value().data(), qsizetype(text.value().size())));
        // A hidden entry, or a file with no entry group, ends the search with none instead of
        // falling through to a later dir.
        if (!icon)
            return std::nullopt;
        return AppEntry{id, path, *icon};
    }
    return std::nullopt;
}

QIcon XdgAppCatalog::icon(const AppEntry& entry) const
{
    const QString& name = entry.iconName;
    // An entry without an icon name has a null icon.
    if (name.isEmpty())
        return {};
    // An absolute name is taken as is, but only when it reads as an image.
    if (QDir::isAbsolutePath(name))
        return isReadableImage(name) ? QIcon(name) : QIcon();
    // A relative name with a '/' or a leading '.' could climb out of the icon folders built into
    // the paths below, so it is refused.
    if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};

    QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;

    // All sizes are tried in one data dir before the next dir is searched. So a 16x16 icon under
    // the home dir wins over a 48x48 one under "/usr/share".
    static const std::array<const char*, 8> sizes{
        "48x48", "64x64", "32x32", "128x128", "256x256", "24x24", "16x16", "scalable"};
    static const std::array<const char*, 3> suffixes{"png", "xpm", "svg"};
    const QStringList dirs = dataDirs();
    for (const QString& dir : dirs) {
        for (const char* size : sizes) {
            for (const char* suffix : suffixes) {
                // Suffixes that no installed image plugin reads are skipped, for example "svg"
                // without an SVG plugin.
                if (!formatSupported(QString::fromLatin1(suffix)))
                    continue;
                // Example path: "/usr/share/icons/hicolor/48x48/apps/xterm.png".
                const QString path = QStringLiteral("%1/icons/hicolor/%2/apps/%3.%4")
                                         .arg(dir, QString::fromLatin1(size), name, QString::fromLatin1(suffix));
                if (isReadableImage(path))
                    return QIcon(path);
            }
        }
    }
    // Older packages put their icons in "pixmaps", often with the size in the name
    // ("mini.xterm_48x48.xpm").
    for (const QString& dir : dirs) {
        const QDir pixmaps(dir + QStringLiteral("/pixmaps"));
        if (!pixmaps.exists())
            continue;
        // The exact names "<name>.png", "<name>.xpm" and "<name>.svg" are tried before any sized
        // variant.
        QStringList candidates;
        for (const char* suffix : suffixes)
            candidates << name + QLatin1Char('.') + QString::fromLatin1(suffix);
        // Reverse name order puts "xterm_48x48.xpm" before "xterm_32x32.xpm".
        QStringList sized = pixmaps.entryList({name + QStringLiteral("_*")}, QDir::Files, QDir::Name | QDir::Reversed);
        candidates << sized;
        for (const QString& file : candidates) {
            // The sized matches are filtered by suffix too, so "xterm_48x48.txt" is skipped.
            if (!formatSupported(QFileInfo(file).suffix()))
                continue;
            const QString path = pixmaps.filePath(file);
            if (isReadableImage(path))
                return QIcon(path);
        }
    }
    // No candidate in any dir gives a null icon.
    return {};
}

} // namespace corvelle
