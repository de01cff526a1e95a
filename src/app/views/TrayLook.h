#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>

class QMimeData;

namespace corvelle
{

/// What the tray page shows and hands out, decided apart from its widgets.
namespace TrayLook
{

/// The header's hint: "nothing kept yet" for an empty tray, else "drag out to any app".
QString hint(bool empty);
/// The empty tray's first line: "Release to add" while files hover over it, else "Drop files here".
QString dropTitle(bool targeted);

/// Whether the file's name extension names an image type.
bool isImage(const QString& path);
/// The tile's picture of a file: the image itself, scaled to fit `side` device pixels, when the
/// name says image and the file reads as one; otherwise the file type's icon (also for a file
/// that is gone).
QImage preview(const QString& path, int side);

/// The part of `preview` that reads the disk, safe on any thread: the decoded image (null when
/// there is none) and whether the path is a folder.
struct DiskPreview
{
    QImage image;
    bool folder = false;
};
DiskPreview readPreview(const QString& path, int side);
/// The rest, on the GUI thread: the image read, else the file type's icon from the theme.
QImage finishPreview(const QString& path, const DiskPreview& read, int side);

/// What dragging a tile out carries: the file's URL, for any application to take; nothing when
/// the file is gone.
std::unique_ptr<QMimeData> dragData(const QUrl& file);

} // namespace TrayLook
} // namespace corvelle
