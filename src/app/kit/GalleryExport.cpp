/*
 * Renders the interface style gallery into an off-screen canvas at twice its logical size and
 * encodes it as PNG in memory. It then writes the bytes through QSaveFile, so any failure leaves
 * an existing file as it was. Every failure becomes one message naming the file and the cause.
 */
#include "app/kit/GalleryExport.h"

#include "app/kit/InterfaceStyleGallery.h"
#include "app/kit/KitCanvas.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace corvelle
{

namespace
{

constexpr double kScale = 2;

QString unsaved(const QString& path, const QString& reason)
{
    return QStringLiteral("The file \u201c%1\u201d could not be saved: %2").arg(QFileInfo(path).fileName(), reason);
}

} // namespace

std::optional<QString> exportInterfaceStyleGallery(const QString& path)
{
    // A 1 × 1 canvas is made first only so idealSize measures against the same kind of device as
    // the final image; the real canvas is then that size rounded up.
    QImage canvas = KitCanvas::image(QSize(1, 1), kScale);
    const QSizeF size = InterfaceStyleGallery::idealSize(&canvas);
    canvas = KitCanvas::image(
        QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))), kScale);
    {
        // The painter ends with this block, before the image is encoded.
        QPainter painter(&canvas);
        InterfaceStyleGallery::paint(painter);
    }

    QByteArray png;
    QBuffer buffer(&png);
    if (canvas.isNull() || !buffer.open(QIODevice::WriteOnly) || !canvas.save(&buffer, "PNG") || png.isEmpty())
        return unsaved(path, QStringLiteral("the image could not be encoded"));

    // Written beside the target and renamed over it: an existing file is replaced whole or kept.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return unsaved(path, file.errorString());
    // The error text is taken before cancelWriting, which discards the temporary file.
    if (file.write(png) != png.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return unsaved(path, reason);
    }
    if (!file.commit())
        return unsaved(path, file.errorString());
    return std::nullopt;
}

} // namespace corvelle
