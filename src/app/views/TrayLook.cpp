/*
 * Decides the tray page's strings, tile previews and drag payloads apart from its widgets. A
 * preview is made in two steps. readPreview does the disk work, and finishPreview turns its result
 * into an image, falling back to an icon from the theme. preview simply runs both in turn.
 */
#include "app/views/TrayLook.h"

#include "app/kit/ThumbnailLoader.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>

namespace corvelle::TrayLook
{

QString hint(bool empty)
{
    // Empty, the page's own drop area already asks for files: the header does not say it again.
    return empty ? QStringLiteral("nothing kept yet") : QStringLiteral("drag out to any app");
}

QString dropTitle(bool targeted)
{
    return targeted ? QStringLiteral("Release to add") : QStringLiteral("Drop files here");
}

bool isImage(const QString& path)
{
    // MatchExtension judges by the file name alone, without reading the content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QLatin1String("image/"));
}

DiskPreview readPreview(const QString& path, int side)
{
    DiskPreview read;
    // Files not named as images skip loading altogether.
    if (isImage(path)) {
        QImage image = ThumbnailLoader::load(path, side);
        if (!image.isNull())
            read.image =
                image.width() > side ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation) : image;
    }
    // The folder check runs only when no image came out, which includes an image-named file that
    // failed to load.
    if (read.image.isNull())
        read.folder = QFileInfo(path).isDir();
    return read;
}

QImage finishPreview(const QString& path, const DiskPreview& read, int side)
{
    if (!read.image.isNull())
        return read.image;
    // The file type's icon from the desktop theme; Qt's own file icon when the theme has none.
    QIcon icon;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (read.folder)
        icon = QIcon::fromTheme(QStringLiteral("folder"));
    else if (type.isValid())
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(read.folder ? QFileIconProvider::Folder : QFileIconProvider::File);
    // Whichever icon was found is rendered at side × side.
    return icon.pixmap(side, side).toImage();
}

QImage preview(const QString& path, int side)
{
    return finishPreview(path, readPreview(path, side), side);
}

std::unique_ptr<QMimeData> dragData(const QUrl& file)
{
    auto data = std::make_unique<QMimeData>();
    // A URL that is not a local file, or names a missing file, gives data with no URLs rather than
    // a null pointer.
    if (file.isLocalFile() && QFileInfo::exists(file.toLocalFile()))
        data->setUrls({file});
    return data;
}

} // namespace corvelle::TrayLook
