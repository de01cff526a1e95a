#pragma once

#include <QUrl>

#include <vector>

namespace corvelle
{

/// How a chip row splits its links: local images become thumbnails (at most two; a third image
/// is not shown at all), everything else becomes a chip unless the row shows images only.
struct LinkPartition
{
    std::vector<QUrl> thumbnails;
    std::vector<QUrl> chips;

    static constexpr int kMaxThumbnails = 2;
    /// How many links a row considers.
    static constexpr int kMaxLinks = 3;

    static LinkPartition of(const std::vector<QUrl>& links, bool imagesOnly);
    /// A local file whose extension (any case) is png, jpg, jpeg, gif or webp. SVG and web
    /// links are never thumbnails.
    static bool isImage(const QUrl& url);

    bool empty() const
    {
        return thumbnails.empty() && chips.empty();
    }
};

} // namespace corvelle
