#include "app/kit/ThumbnailLoader.h"

#include "core/base/RegularFile.h"

#include <QFile>
#include <QImageReader>

namespace corvelle::ThumbnailLoader
{

QImage load(const QString& path, int maxHeight)
{
    if (maxHeight <= 0)
        return {};
    auto file = RegularFile::open(path.toStdString());
    if (!file)
        return {};
    // Decode from the descriptor that was checked, so the path cannot be swapped for a pipe
    // between the check and the read.
    QFile device;
    if (!device.open(file.value().fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader(&device);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.height() > maxHeight && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(full.scaled(full.width(), maxHeight, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.height() > maxHeight)
        image = image.scaledToHeight(maxHeight, Qt::SmoothTransformation);
    return image;
}

} // namespace corvelle::ThumbnailLoader
