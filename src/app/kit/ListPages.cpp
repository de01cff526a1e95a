#include "app/kit/ListPages.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace corvelle
{
ListPages::ListPages(QAbstractScrollArea* area, QBoxLayout* column, int at)
    : m_area(area)
    , m_column(column)
    , m_at(at)
{
}

QVBoxLayout* ListPages::add(int spacing)
{
    auto* page = new QWidget(m_column->parentWidget());
    QSizePolicy policy = page->sizePolicy();
    // A hidden page keeps its room in the column, so the rows around it do not move when it hides.
    policy.setRetainSizeWhenHidden(true);
    page->setSizePolicy(policy);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Inserting at `m_at` plus the page count keeps pages in order after the items that come
    // before them.
    m_column->insertWidget(m_at + int(m_pages.size()), page);
    m_pages.push_back({page, false});
    return layout;
}

QWidget* ListPages::last() const
{
    return m_pages.empty() ? nullptr : m_pages.back().widget;
}

void ListPages::keepLast()
{
    if (!m_pages.empty())
        m_pages.back().kept = true;
}

std::size_t ListPages::size() const
{
    return m_pages.size();
}

void ListPages::clear()
{
    for (const Page& page : m_pages) {
        page.widget->hide();
        m_column->removeWidget(page.widget);
        page.widget->deleteLater();
    }
    m_pages.clear();
}

void ListPages::showNearView()
{
    // With fewer than two pages there is nothing worth hiding; before the window exists, pages are
    // left as they are.
    if (m_pages.size() < 2 || !m_area->window()->testAttribute(Qt::WA_WState_Created))
        return;
    const int height = m_area->viewport()->height();
    const int top = m_area->verticalScrollBar()->value();
    const QWidget* focus = QApplication::focusWidget();
    for (const Page& page : m_pages) {
        const QRect at = page.widget->geometry();
        // The near band runs from one viewport height above the view's top to two below it. With a
        // 400 px viewport scrolled to 1000, pages touching 600 to 1800 show.
        const bool near = at.bottom() >= top - height && at.top() <= top + 2 * height;
        const bool shown = near || page.kept || (focus && page.widget->isAncestorOf(focus));
        // Visibility is only set when it changes.
        if (shown == page.widget->isHidden())
            page.widget->setVisible(shown);
    }
}

const QWidget* ListPages::standIn(const QWidget* widget)
{
    const QWidget* page = widget->parentWidget();
    // While its page is hidden, a row is judged by the page as a whole.
    return page && page->isHidden() ? page : widget;
}

bool ListPages::goneAbove(const QWidget* widget, const QWidget* viewport, int top)
{
    widget = standIn(widget);
    const int y = widget->mapTo(viewport, QPoint(0, 0)).y();
    // With a band at the top (top > 0), a row counts only once its bottom reaches the line. At the
    // viewport's edge, any part past it counts: with top 0, a row at y = -5 is gone.
    return top > 0 ? y + widget->height() <= top : y < top;
}

bool ListPages::goneBelow(const QWidget* widget, const QWidget* viewport, int bottom)
{
    widget = standIn(widget);
    const int y = widget->mapTo(viewport, QPoint(0, 0)).y();
    return bottom < viewport->height() ? y >= bottom : y + widget->height() > bottom;
}

int ListPages::countAbove(const QList<QWidget*>& rows, const QWidget* viewport, int top)
{
    // `partition_point` needs every row gone above to come before every row that is not.
    return int(std::partition_point(
                   rows.begin(), rows.end(), [&](const QWidget* row) { return goneAbove(row, viewport, top); })
               - rows.begin());
}

int ListPages::countBelow(const QList<QWidget*>& rows, const QWidget* viewport, int bottom)
{
    // Here the rows gone below must form the tail of `rows`.
    return int(rows.end() - std::partition_point(rows.begin(), rows.end(), [&](const QWidget* row) {
                   return !goneBelow(row, viewport, bottom);
               }));
}

} // namespace corvelle
