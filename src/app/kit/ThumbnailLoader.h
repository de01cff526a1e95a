#pragma once

#include <QImage>
#include <QString>

namespace corvelle
{

/// Reads a local image for a thumbnail. Safe on any thread and bounded: only a regular file is
/// opened (a named pipe, device or folder is refused without blocking), the decoder refuses an
/// image whose pixels would need more than `kAllocationLimitMB`, and the result is scaled down
/// to the height it is shown at, so a huge picture never stays in memory whole.
namespace ThumbnailLoader
{

inline constexpr int kAllocationLimitMB = 128;

/// The image at `path` scaled to at most `maxHeight` device pixels high (never enlarged); a
/// null image when the path is not a readable regular image file.
QImage load(const QString& path, int maxHeight);

} // namespace ThumbnailLoader
} // namespace corvelle
