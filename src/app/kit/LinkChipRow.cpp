/*
 * Builds a column of widgets for the links found in the shown part of a text: each image thumbnail
 * goes straight into the column, and every chip goes into one nested horizontal row. `refresh`,
 * called once by the constructor and again on demand, tears down everything made before and builds
 * anew from a fresh search. The two vectors point at the widgets made by the latest build; the
 * widgets are parented to this row.
 */
#include "app/kit/LinkChipRow.h"

#include "app/kit/ImageThumb.h"
#include "app/kit/LinkChip.h"
#include "app/kit/LinkFinder.h"
#include "app/kit/ShownText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvelle
{

namespace
{
constexpr int kSpacing = 6;
}

LinkChipRow::LinkChipRow(const std::optional<QString>& text, bool imagesOnly, QWidget* parent)
    : QWidget(parent)
    // Links are looked for in the part of the text a view shows, however long the text.
    , m_text(text ? std::optional<QString>(shownText(*text).text) : std::nullopt)
    , m_imagesOnly(imagesOnly)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    refresh();
}

void LinkChipRow::refresh()
{
    // The constructor always installs a QVBoxLayout, which this cast relies on.
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        // The chip row is a nested layout, so its chips are taken out and deleted before the item
        // that holds the row.
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* innerItem = inner->takeAt(0)) {
                delete innerItem->widget();
                delete innerItem;
            }
        }
        delete item->widget();
        delete item;
    }
    m_thumbnails.clear();
    m_chips.clear();

    // At most three links are looked at before splitting. For example, three local PNG paths give
    // two thumbnails, drop the third and make no chips.
    m_partition = LinkPartition::of(LinkFinder::links(m_text, LinkPartition::kMaxLinks), m_imagesOnly);
    for (const QUrl& url : m_partition.thumbnails) {
        auto* thumb = new ImageThumb(url, this);
        m_thumbnails.push_back(thumb);
        column->addWidget(thumb);
    }
    if (!m_partition.chips.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kSpacing);
        for (const QUrl& url : m_partition.chips) {
            auto* chip = new LinkChip(url, this);
            chip->setObjectName(QStringLiteral("linkChip"));
            m_chips.push_back(chip);
            // Vertical centring lines up the chips, whose height is fixed, within the row.
            row->addWidget(chip, 0, Qt::AlignVCenter);
        }
        // The trailing stretch keeps the chips packed at the left at their hinted widths.
        row->addStretch(1);
        column->addLayout(row);
    }
    // Hidden, an empty row takes no room in its column: not even the spacing around it.
    setHidden(m_thumbnails.empty() && m_chips.empty());
    // The parent's layout is told that the size hint changed, since the contents may differ after
    // a rebuild.
    updateGeometry();
}

const std::vector<ImageThumb*>& LinkChipRow::thumbnails() const
{
    return m_thumbnails;
}

} // namespace corvelle
