/*
 * Splits found links, in their given order and in one pass, into image thumbnails and chips.
 */
#include "app/kit/LinkPartition.h"

#include <QFileInfo>
#include <QSet>

namespace corvelle
{

bool LinkPartition::isImage(const QUrl& url)
{
    static const QSet<QString> kImageExtensions{QStringLiteral("png"),
                                                QStringLiteral("jpg"),
                                                QStringLiteral("jpeg"),
                                                QStringLiteral("gif"),
                                                QStringLiteral("webp")};
    // The suffix is lowercased, so "A.PNG" counts. SVG is not in the set, so a local SVG becomes a
    // chip; web links never count.
    return url.isLocalFile() && kImageExtensions.contains(QFileInfo(url.path()).suffix().toLower());
}

LinkPartition LinkPartition::of(const std::vector<QUrl>& links, bool imagesOnly)
{
    LinkPartition result;
    for (const QUrl& url : links) {
        if (isImage(url)) {
            // Images past the second are dropped, not turned into chips. Non-images are dropped
            // whenever `imagesOnly` is set.
            if (int(result.thumbnails.size()) < kMaxThumbnails)
                result.thumbnails.push_back(url);
        } else if (!imagesOnly) {
            result.chips.push_back(url);
        }
    }
    return result;
}

} // namespace corvelle
