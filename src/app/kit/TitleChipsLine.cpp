/*
 * Lays a title widget and a row of chip widgets side by side on one line, sharing the width
 * between them through shareTitleRoom. shared collects the hint and minimum widths of the visible
 * chips and maps the widths it gets back onto every chip, so a hidden chip gets zero. place
 * applies those widths from left to right, with m_spacing before each placed chip, and centres
 * each child vertically. place runs on resize, when a child asks for layout, when a chip is shown
 * or hidden, and when the floor changes. Height follows width: it is the tallest of the title at
 * its share and each chip given room.
 */
#include "app/kit/TitleChipsLine.h"

#include <QEvent>

#include <algorithm>

namespace corvelle
{

// Children are reparented here; chips are watched so that showing or hiding one shares the line
// again.
TitleChipsLine::TitleChipsLine(QWidget* title, std::vector<QWidget*> chips, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
    , m_chips(std::move(chips))
    , m_spacing(spacing)
{
    // Maximum: never wider than its hint, though it may shrink.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_title->setParent(this);
    for (QWidget* chip : m_chips) {
        chip->setParent(this);
        chip->installEventFilter(this);
    }
}

void TitleChipsLine::setTitleFloor(int floor)
{
    // A negative floor becomes 0; it is the title width at which shareTitleRoom starts leaving
    // chips out.
    m_floor = std::max(0, floor);
    updateGeometry();
    place();
}

int TitleChipsLine::titleWant() const
{
    return m_title->isHidden() ? 0 : m_title->sizeHint().width();
}

TitleRoom TitleChipsLine::shared(int width) const
{
    std::vector<ChipRoom> rooms;
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        if (m_chips[i]->isHidden())
            continue;
        rooms.push_back({m_chips[i]->sizeHint().width(), m_chips[i]->minimumSizeHint().width()});
        shown.push_back(i);
    }
    const TitleRoom kept = shareTitleRoom(width, titleWant(), m_floor, rooms, m_spacing);
    TitleRoom result;
    result.title = kept.title;
    // Widths are indexed like m_chips. With A hidden and B, C shown, shown is {1, 2}, so
    // kept.chips[0] goes to B and A stays 0.
    result.chips.assign(m_chips.size(), 0);
    for (std::size_t k = 0; k < shown.size(); ++k)
        result.chips[shown[k]] = kept.chips[k];
    return result;
}

int TitleChipsLine::titleHeightAt(int width) const
{
    // A title given no width is still measured at 1, so the height never comes from a zero width.
    return m_title->hasHeightForWidth() ? m_title->heightForWidth(std::max(width, 1)) : m_title->sizeHint().height();
}

QSize TitleChipsLine::sizeHint() const
{
    // Title hint plus spacing and hint per visible chip: a title of 120 and chips of 40 and 30 at
    // spacing 6 give 202.
    int width = titleWant();
    for (QWidget* chip : m_chips) {
        if (!chip->isHidden())
            width += m_spacing + chip->sizeHint().width();
    }
    return {width, heightForWidth(width)};
}

QSize TitleChipsLine::minimumSizeHint() const
{
    // The floor is where chips start to be left out, not a width the line holds against the
    // controls beside it: in a narrower row the title is cut further rather than push them out.
    return {0, heightForWidth(1)};
}

bool TitleChipsLine::hasHeightForWidth() const
{
    return true;
}

int TitleChipsLine::heightForWidth(int width) const
{
    // Chips that are left out add nothing to the height.
    const TitleRoom room = shared(width);
    int height = titleHeightAt(room.title);
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        if (room.chips[i] > 0)
            height = std::max(height, m_chips[i]->sizeHint().height());
    }
    return height;
}

bool TitleChipsLine::event(QEvent* event)
{
    // A child's hint changed (a new title, a chip's new text): the line is shared again.
    if (event->type() == QEvent::LayoutRequest) {
        // updateGeometry lets the parent layout ask again, and place lays out the children at the
        // current size without waiting for a resize.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

bool TitleChipsLine::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void TitleChipsLine::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void TitleChipsLine::place()
{
    const TitleRoom room = shared(width());
    // The title is held to the line's height and centred; at height 20 a title of 15 sits at y 2.
    const int titleHeight = std::min(height(), titleHeightAt(room.title));
    m_title->setGeometry(0, (height() - titleHeight) / 2, room.title, titleHeight);
    int x = room.title;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        QWidget* chip = m_chips[i];
        if (chip->isHidden())
            continue;
        if (room.chips[i] <= 0) {
            // Left out: no room, nothing drawn.
            chip->setGeometry(0, 0, 0, 0);
            continue;
        }
        // Spacing comes only before chips that are placed, so left-out chips leave no gaps.
        x += m_spacing;
        const int chipHeight = std::min(height(), chip->sizeHint().height());
        chip->setGeometry(x, (height() - chipHeight) / 2, room.chips[i], chipHeight);
        x += room.chips[i];
    }
}

} // namespace corvelle
