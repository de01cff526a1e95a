#include "app/kit/ScrollCue.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvelle
{

namespace
{

constexpr const char* kItemMark = "cvScrollItem";
constexpr const char* kWholeMark = "cvScrollWhole";

// Whether `widget` carries `mark`, which is only ever set, to true. Looked for among the widget's
// own dynamic properties: QObject::property first searches every property its classes declare by
// name, which a walk over thousands of rows on each turn of the wheel spent most of its time in.
bool hasMark(const QWidget& widget, const char* mark)
{
    const QList<QByteArray> names = widget.dynamicPropertyNames();
    return std::any_of(names.begin(), names.end(), [mark](const QByteArray& name) { return name == mark; });
}

// The cue among the area's children (it has no meta-object of its own to find it by).
const ScrollCue* cueOf(const QAbstractScrollArea* area)
{
    if (!area)
        return nullptr;
    for (const QObject* child : area->children())
        if (const auto* cue = dynamic_cast<const ScrollCue*>(child))
            return cue;
    return nullptr;
}

QFont wordsFont()
{
    return CVFont::ui(10, QFont::Medium);
}

// The solid foot the words sit on, at the bottom of `overlay`.
int wordsFoot(const QWidget* overlay)
{
    const QFontMetrics metrics(wordsFont(), const_cast<QWidget*>(overlay));
    return std::min(metrics.height() + 4, overlay->height());
}

std::vector<std::pair<int, int>> itemRows(const QAbstractScrollArea* area, bool withWhole = false);

// Whether the viewport line `y` falls inside one of the area's items or units kept whole, not
// between them.
bool cutsItem(const QAbstractScrollArea* area, int y)
{
    const auto rows = itemRows(area, true);
    return std::any_of(rows.begin(), rows.end(), [y](const auto& row) { return row.first < y && row.second > y; });
}

// How far down the owner's cover reaches over a viewport `height` high.
int coverHeight(const QWidget* cover, int height)
{
    return cover && !cover->isHidden() ? std::clamp(cover->height(), 0, height) : 0;
}

// The least width of the band that words at a side edge sit on: a count of up to three digits
// and "more" on one line, the noun on a second.
int sideBand(const QWidget* overlay)
{
    const QFontMetrics metrics(wordsFont(), const_cast<QWidget*>(overlay));
    return std::min(metrics.horizontalAdvance(QStringLiteral("000 more")) + 12, overlay->width() / 2);
}

} // namespace

/// Paints the cue over the viewport: a band at each edge the content continues past, from clear
/// to the colour under the area, and the words over the bottom band. It takes no clicks or
/// wheel turns; they reach the viewport beneath.
class CueOverlay final : public QWidget
{
public:
    CueOverlay(const ScrollCue& cue, QWidget* parent)
        : QWidget(parent)
        , m_cue(cue)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // It lies over the viewport on purpose.
        LayoutIntent::mark(this, LayoutIntent::kOverlaps);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const bool sideways = m_cue.m_left || m_cue.m_right;
        const int length = sideways ? width() : height();
        if (length <= 0)
            return;
        QPainter painter(this);
        const QColor solid = m_cue.m_under;
        QColor clear = solid;
        clear.setAlpha(0);
        const int fade = std::min(ScrollCue::kFade, std::max(length / 3, 1));
        auto band = [&](const QRect& box, QPointF from, QPointF to) {
            QLinearGradient gradient(from, to);
            gradient.setColorAt(0, clear);
            gradient.setColorAt(1, solid);
            painter.fillRect(box, gradient);
        };
        if (sideways) {
            // Words at a side sit on a solid band over the items the edge cuts, centred in it.
            auto side = [&](const QString& words, const QRect& base) {
                painter.fillRect(base, solid);
                painter.setFont(wordsFont());
                painter.setPen(CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.6));
                painter.drawText(base.adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, words);
            };
            auto* area = m_cue.m_area;
            if (m_cue.m_left) {
                const QString words = m_cue.m_wordsLeft ? m_cue.m_wordsLeft() : QString();
                if (words.isEmpty())
                    band(QRect(0, 0, fade, height()), QPointF(fade, 0), QPointF(0, 0));
                else
                    side(words, QRect(0, 0, ScrollCue::shownLeft(area), height()));
            }
            if (m_cue.m_right) {
                const QString words = m_cue.m_wordsRight ? m_cue.m_wordsRight() : QString();
                const int start = ScrollCue::shownRight(area);
                if (words.isEmpty())
                    band(QRect(width() - fade, 0, fade, height()), QPointF(width() - fade, 0), QPointF(width(), 0));
                else
                    side(words, QRect(start, 0, width() - start, height()));
            }
            return;
        }
        // Words sit on a solid band over the items the edge would cut, so no row shows cut under
        // them; only where the band's edge still runs through an item (one taller than the band
        // may reach) does a fade beyond it soften the cut, and whole rows beside it stay clear.
        const QFont font = wordsFont();
        const QFontMetrics metrics(font, this);
        auto worded = [&](const QString& words, bool top) {
            const int edge = top ? ScrollCue::shownTop(m_cue.m_area) : ScrollCue::shownBottom(m_cue.m_area);
            const QRect base = top ? QRect(0, 0, width(), edge) : QRect(0, edge, width(), height() - edge);
            if (cutsItem(m_cue.m_area, edge)) {
                const int reach = std::min(fade, top ? height() - edge : edge);
                const QRect faded(0, top ? edge : edge - reach, width(), reach);
                band(faded,
                     QPointF(0, top ? faded.bottom() + 1 : faded.top()),
                     QPointF(0, top ? faded.top() : faded.bottom() + 1));
            }
            painter.fillRect(base, solid);
            painter.setFont(font);
            painter.setPen(CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.6));
            // Next to the items still in view: under the last one, over the first.
            const int foot = wordsFoot(this);
            const QRect line = top ? QRect(0, base.bottom() + 1 - foot, width(), foot) : QRect(0, edge, width(), foot);
            painter.drawText(line, Qt::AlignCenter, metrics.elidedText(words, Qt::ElideRight, width()));
        };
        if (m_cue.m_above) {
            const QString words = m_cue.m_wordsAbove ? m_cue.m_wordsAbove() : QString();
            if (words.isEmpty())
                band(QRect(0, 0, width(), fade), QPointF(0, fade), QPointF(0, 0));
            else
                worded(words, true);
        }
        if (!m_cue.m_below)
            return;
        const QString words = m_cue.m_words ? m_cue.m_words() : QString();
        if (words.isEmpty())
            band(QRect(0, height() - fade, width(), fade), QPointF(0, height() - fade), QPointF(0, height()));
        else
            worded(words, false);
    }

private:
    const ScrollCue& m_cue;
};

/// Lies over the solid band under the cue's words and takes the clicks made there: what the band
/// covers is hidden, so a click on "6 more sessions" must never reach the row beneath it. It
/// draws nothing; wheel turns go on to the area's viewport, so the area scrolls.
class CueGuard final : public QWidget
{
public:
    explicit CueGuard(QAbstractScrollArea* area)
        : QWidget(area)
        , m_area(area)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        LayoutIntent::mark(this, LayoutIntent::kOverlaps);
        hide();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        event->accept();
    }
    void wheelEvent(QWheelEvent* event) override
    {
        QCoreApplication::sendEvent(m_area->viewport(), event);
    }

private:
    QAbstractScrollArea* m_area;
};

bool ScrollCue::shows(const QAbstractScrollArea* area, bool ScrollCue::*edge)
{
    const ScrollCue* cue = cueOf(area);
    return cue && cue->*edge && !cue->m_overlay->isHidden();
}

void ScrollCue::attach(QAbstractScrollArea* area, const QColor& under)
{
    if (!area || cueOf(area))
        return;
    new ScrollCue(area, under);
}

bool ScrollCue::showsBelow(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_below);
}

bool ScrollCue::showsAbove(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_above);
}

bool ScrollCue::showsRight(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_right);
}

bool ScrollCue::showsLeft(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_left);
}

void ScrollCue::setWords(QAbstractScrollArea* area, std::function<QString()> below)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_words = std::move(below);
        cue->m_overlay->update();
    }
}

void ScrollCue::setWordsAbove(QAbstractScrollArea* area, std::function<QString()> above)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_wordsAbove = std::move(above);
        cue->m_overlay->update();
    }
}

QString ScrollCue::wordsAbove(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_above || !cue->m_wordsAbove || cue->m_overlay->isHidden())
        return QString();
    return cue->m_wordsAbove();
}

QString ScrollCue::wordsBelow(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_below || !cue->m_words || cue->m_overlay->isHidden())
        return QString();
    return cue->m_words();
}

void ScrollCue::setWordsRight(QAbstractScrollArea* area, std::function<QString()> right)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_wordsRight = std::move(right);
        cue->m_overlay->update();
    }
}

void ScrollCue::setWordsLeft(QAbstractScrollArea* area, std::function<QString()> left)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_wordsLeft = std::move(left);
        cue->m_overlay->update();
    }
}

QString ScrollCue::wordsRight(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_right || !cue->m_wordsRight || cue->m_overlay->isHidden())
        return QString();
    return cue->m_wordsRight();
}

QString ScrollCue::wordsLeft(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_left || !cue->m_wordsLeft || cue->m_overlay->isHidden())
        return QString();
    return cue->m_wordsLeft();
}

void ScrollCue::setCover(QAbstractScrollArea* area, QWidget* cover)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_cover = cover;
        if (cover)
            cover->installEventFilter(cue);
        cue->refresh();
    }
}

void ScrollCue::setUnder(QAbstractScrollArea* area, const QColor& under)
{
    if (auto* cue = const_cast<ScrollCue*>(cueOf(area))) {
        cue->m_under = under;
        cue->m_overlay->update();
    }
}

QWidget* ScrollCue::overlay(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    return cue ? cue->m_overlay : nullptr;
}

void ScrollCue::markItem(QWidget* widget)
{
    if (widget)
        widget->setProperty(kItemMark, true);
}

bool ScrollCue::isItem(const QWidget* widget)
{
    return widget && hasMark(*widget, kItemMark);
}

void ScrollCue::markWhole(QWidget* widget)
{
    if (widget)
        widget->setProperty(kWholeMark, true);
}

bool ScrollCue::isWhole(const QWidget* widget)
{
    return widget && hasMark(*widget, kWholeMark);
}

namespace
{

struct ItemCount
{
    int all = 0;
    int below = 0;
    int above = 0;
};

// Calls `take` with each shown marked item of the area's content, in the viewport's coordinates,
// and with `withWhole`, each shown unit marked to be kept whole too. The walk does not go into an
// item (its labels and badges are never items of this list) nor into a hidden widget, so a list of
// thousands of rows costs one look a row, not one a label; a unit kept whole may hold others.
template <typename Take> void forEachShownItem(const QAbstractScrollArea* area, bool withWhole, Take take)
{
    const auto* scroll = qobject_cast<const QScrollArea*>(area);
    const QWidget* content = scroll ? scroll->widget() : nullptr;
    if (!content)
        return;
    const QWidget* viewport = area->viewport();
    std::vector<const QWidget*> open{content};
    while (!open.empty()) {
        const QWidget* parent = open.back();
        open.pop_back();
        for (const QObject* child : parent->children()) {
            if (!child->isWidgetType())
                continue;
            const auto* widget = static_cast<const QWidget*>(child);
            if (widget->isHidden() || widget->isWindow())
                continue;
            const bool item = ScrollCue::isItem(widget);
            if (item || (withWhole && ScrollCue::isWhole(widget)))
                take(QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size()));
            if (!item)
                open.push_back(widget);
        }
    }
}

// The viewport rows each shown marked item of the area's content spans, top and bottom; with
// `withWhole`, each unit marked to be kept whole too.
std::vector<std::pair<int, int>> itemRows(const QAbstractScrollArea* area, bool withWhole)
{
    std::vector<std::pair<int, int>> rows;
    forEachShownItem(
        area, withWhole, [&rows](const QRect& item) { rows.emplace_back(item.top(), item.top() + item.height()); });
    return rows;
}

// The shown marked items of the area's content, how many of them lie below `shownBottom` and how
// many above `shownTop`. Under a band of words an item counts once it is wholly under the band (the
// band reaches over every item its edge would cut, see `shownBottom`), so an item of which a line
// can be read is never counted too; without words, an item the edge cuts is past it.
ItemCount countItems(const QAbstractScrollArea* area, int shownTop, bool headWords, int shownBottom, bool footWords)
{
    ItemCount count;
    for (const auto& [top, bottom] : itemRows(area)) {
        ++count.all;
        if (footWords ? top >= shownBottom : bottom > shownBottom)
            ++count.below;
        if (headWords ? bottom <= shownTop : top < shownTop)
            ++count.above;
    }
    return count;
}

// Each shown marked item of the area's content, as the columns of the viewport it spans.
std::vector<std::pair<int, int>> itemColumns(const QAbstractScrollArea* area)
{
    std::vector<std::pair<int, int>> columns;
    forEachShownItem(
        area, false, [&columns](const QRect& item) { columns.emplace_back(item.left(), item.left() + item.width()); });
    return columns;
}

} // namespace

int ScrollCue::shownRight(const QAbstractScrollArea* area)
{
    const int width = area->viewport()->width();
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_right || !cue->m_wordsRight || cue->m_overlay->isHidden())
        return width;
    // The band reaches left over the first item that does not end before its least width, so no
    // item shows cut; never over more than half the area.
    const int least = width - sideBand(cue->m_overlay);
    int start = least;
    for (const auto& [left, right] : itemColumns(area))
        if (right > least)
            start = std::min(start, left);
    return std::max(start, width / 2);
}

int ScrollCue::shownLeft(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue || !cue->m_left || !cue->m_wordsLeft || cue->m_overlay->isHidden())
        return 0;
    const int least = sideBand(cue->m_overlay);
    int end = least;
    for (const auto& [left, right] : itemColumns(area))
        if (left < least)
            end = std::max(end, right);
    return std::min(end, area->viewport()->width() / 2);
}

int ScrollCue::itemsRight(const QAbstractScrollArea* area)
{
    const int edge = shownRight(area);
    const auto columns = itemColumns(area);
    return static_cast<int>(
        std::count_if(columns.begin(), columns.end(), [edge](const auto& column) { return column.second > edge; }));
}

int ScrollCue::itemsLeft(const QAbstractScrollArea* area)
{
    const int edge = shownLeft(area);
    const auto columns = itemColumns(area);
    return static_cast<int>(
        std::count_if(columns.begin(), columns.end(), [edge](const auto& column) { return column.first < edge; }));
}

int ScrollCue::shownBottom(const QAbstractScrollArea* area)
{
    const int height = area->viewport()->height();
    const ScrollCue* cue = cueOf(area);
    // Only whether words are given is asked here: the words themselves count the items below.
    if (!cue || !cue->m_below || !cue->m_words || cue->m_overlay->isHidden())
        return height;
    // The foot under the words reaches up over an item it would cut, so the item is hidden whole
    // and counted, never half read and counted too; never over more than half the area: an item
    // taller than that shows its top and is not counted.
    const int least = height - wordsFoot(cue->m_overlay);
    const int furthest = std::min(least, height / 2);
    int start = least;
    for (const auto& [top, bottom] : itemRows(area, true))
        if (top < least && bottom > least && top >= furthest)
            start = std::min(start, top);
    return start;
}

int ScrollCue::shownTop(const QAbstractScrollArea* area)
{
    const int height = area->viewport()->height();
    const ScrollCue* cue = cueOf(area);
    const int cover = cue ? coverHeight(cue->m_cover, height) : 0;
    if (!cue || !cue->m_above || !cue->m_wordsAbove || cue->m_overlay->isHidden())
        return cover;
    // The head reaches down over an item it would cut, as the foot reaches up.
    const int least = std::min(cover + wordsFoot(cue->m_overlay), height);
    const int furthest = std::max(least, height / 2);
    int end = least;
    for (const auto& [top, bottom] : itemRows(area, true))
        if (top < least && bottom > least && bottom <= furthest)
            end = std::max(end, bottom);
    return end;
}

int ScrollCue::wordsHeight(const QAbstractScrollArea* area)
{
    const ScrollCue* cue = cueOf(area);
    return cue ? wordsFoot(cue->m_overlay) : 0;
}

namespace
{

// The items counted against the lines the cue leaves in view: a band of words lies past each that
// is not the viewport's own edge.
ItemCount countShown(const QAbstractScrollArea* area)
{
    const int top = ScrollCue::shownTop(area);
    const int bottom = ScrollCue::shownBottom(area);
    return countItems(area, top, top > 0, bottom, bottom < area->viewport()->height());
}

} // namespace

int ScrollCue::items(const QAbstractScrollArea* area)
{
    return countShown(area).all;
}

int ScrollCue::itemsBelow(const QAbstractScrollArea* area)
{
    return countShown(area).below;
}

int ScrollCue::itemsAbove(const QAbstractScrollArea* area)
{
    return countShown(area).above;
}

ScrollCue::ScrollCue(QAbstractScrollArea* area, const QColor& under)
    : QObject(area)
    , m_area(area)
    , m_viewport(area->viewport())
    , m_overlay(nullptr)
    , m_under(under)
{
    m_overlay = new CueOverlay(*this, area);
    m_overlay->hide();
    for (QWidget*& guard : m_guards)
        guard = new CueGuard(area);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollCue::refresh);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollCue::refresh);
    QScrollBar* across = area->horizontalScrollBar();
    connect(across, &QScrollBar::valueChanged, this, &ScrollCue::refresh);
    connect(across, &QScrollBar::rangeChanged, this, &ScrollCue::refresh);
    refresh();
}

bool ScrollCue::eventFilter(QObject* watched, QEvent* event)
{
    const bool moved = event->type() == QEvent::Resize || event->type() == QEvent::Move;
    // The cover is followed as it is placed, never as it is hidden: that happens as its owner is
    // destroyed, when the owner's words may no longer be asked.
    if (moved && (watched == m_viewport || (m_cover && watched == m_cover)))
        refresh();
    return QObject::eventFilter(watched, event);
}

void ScrollCue::place()
{
    m_overlay->setGeometry(m_viewport->geometry());
    m_overlay->raise();
    if (m_cover)
        m_cover->raise();
}

void ScrollCue::refresh()
{
    const QScrollBar* bar = m_area->verticalScrollBar();
    const QScrollBar* across = m_area->horizontalScrollBar();
    m_above = bar->value() > bar->minimum();
    m_below = bar->value() < bar->maximum();
    m_left = across->value() > across->minimum();
    m_right = across->value() < across->maximum();
    // One direction fades: sideways when the content is wider than the area, else up and down.
    if (m_left || m_right)
        m_above = m_below = false;
    // Without anything to fade the overlay stays hidden, and costs nothing to draw.
    const bool any = m_above || m_below || m_left || m_right;
    if (!any || m_viewport->width() <= 0 || m_viewport->height() <= 0) {
        m_overlay->hide();
        for (QWidget* guard : m_guards)
            guard->hide();
        return;
    }
    place();
    reveal(m_overlay);
    m_overlay->update();
    placeGuards();
}

void ScrollCue::reveal(QWidget* widget) const
{
    if (m_area->isVisible() && !m_area->testAttribute(Qt::WA_WState_Created)) {
        // Drawn offscreen (`render`) before its window exists: a plain show would make Qt create
        // the whole window, native, for a picture. Marked shown as a child of a hidden parent is,
        // it is drawn with the picture and shown with the window.
        widget->setAttribute(Qt::WA_WState_ExplicitShowHide);
        widget->setAttribute(Qt::WA_WState_Hidden, false);
    } else {
        widget->show();
    }
}

std::vector<QRect> ScrollCue::wordBands() const
{
    const int width = m_viewport->width();
    const int height = m_viewport->height();
    const auto says = [](const std::function<QString()>& words) { return words && !words().isEmpty(); };
    std::vector<QRect> bands;
    if (m_left || m_right) {
        if (m_left && says(m_wordsLeft))
            bands.emplace_back(0, 0, shownLeft(m_area), height);
        if (m_right && says(m_wordsRight)) {
            const int start = shownRight(m_area);
            bands.emplace_back(start, 0, width - start, height);
        }
        return bands;
    }
    if (m_above && says(m_wordsAbove))
        bands.emplace_back(0, 0, width, shownTop(m_area));
    if (m_below && says(m_words)) {
        const int start = shownBottom(m_area);
        bands.emplace_back(0, start, width, height - start);
    }
    return bands;
}

void ScrollCue::placeGuards()
{
    const std::vector<QRect> bands = wordBands();
    const QPoint origin = m_viewport->geometry().topLeft();
    for (std::size_t i = 0; i < m_guards.size(); ++i) {
        QWidget* guard = m_guards[i];
        if (i >= bands.size() || bands[i].isEmpty()) {
            guard->hide();
            continue;
        }
        guard->setGeometry(bands[i].translated(origin));
        guard->raise();
        reveal(guard);
    }
}

QWidget* ScrollCue::guardAt(const QAbstractScrollArea* area, const QPoint& point)
{
    const ScrollCue* cue = cueOf(area);
    if (!cue)
        return nullptr;
    for (QWidget* guard : cue->m_guards)
        if (!guard->isHidden() && guard->geometry().contains(point))
            return guard;
    return nullptr;
}

} // namespace corvelle
