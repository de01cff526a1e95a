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

/// The header's hint: "drop files here" for an empty tray, else "drag out to any app".
QString hint(bool empty);
/// The empty tray's first line: "Release to add" while files hover over it, else "Drop files here".
QString dropTitle(bool targeted);

/// Whether the file's name extension names an image type.
bool isImage(const QString& path);
/// The tile's picture of a file: the image itself, scaled to fit `side` device pixels, when the
/// name says image and the file reads as one; otherwise the file type's icon (also for a file
/// that is gone).
QImage preview(const QString& path, int side);

/// What dragging a tile out carries: the file's URL, for any application to take; nothing when
/// the file is gone.
std::unique_ptr<QMimeData> dragData(const QUrl& file);

} // namespace TrayLook
} // namespace corvelle
