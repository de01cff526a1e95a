#pragma once

#include "app/kit/LinkPartition.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace corvelle
{

class ImageThumb;
class LinkChip;

/// The links found in a piece of agent text, as a column: up to two image thumbnails, each on
/// its own line, then one row of chips for the other links (none when `imagesOnly`). Shows
/// nothing and takes no space when there is nothing to show.
class LinkChipRow final : public QWidget
{
public:
    LinkChipRow(const std::optional<QString>& text, bool imagesOnly, QWidget* parent = nullptr);

    /// Looks for the links again (files may have appeared or gone) and rebuilds the row.
    void refresh();

    const std::vector<ImageThumb*>& thumbnails() const;

private:
    std::optional<QString> m_text;
    bool m_imagesOnly;
    LinkPartition m_partition;
    std::vector<ImageThumb*> m_thumbnails;
    std::vector<LinkChip*> m_chips;
};

} // namespace corvelle
