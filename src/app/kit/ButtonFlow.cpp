/*
 * Wraps buttons into rows and sizes them within each row. `arrange` does both the measuring (for
 * `heightForWidth`) and the placing (for `setGeometry`). It takes each shown item's size hint,
 * capped at the inside width, and asks `rowCounts` how many buttons go on each row. It then asks
 * `rowWidths` for each row's places, and `modestWidths` to narrow the buttons registered through
 * `setModest`. Finally it stacks the rows from the top with `spacing()` between them. The layout
 * owns its items and deletes them when it is destroyed.
 */
#include "app/kit/ButtonFlow.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace corvelle
{

ButtonFlow::ButtonFlow(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

ButtonFlow::~ButtonFlow()
{
    // `takeAt(0)` returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

std::vector<int> ButtonFlow::rowCounts(const std::vector<int>& needs, int width, int spacing)
{
    const int n = static_cast<int>(needs.size());
    if (n == 0)
        return {};
    // prefix[i]: the needs of the first i buttons, each at most the whole width (a button wider
    // than the row still gets a row of its own).
    std::vector<long long> prefix(n + 1, 0);
    for (int i = 0; i < n; ++i)
        prefix[i + 1] = prefix[i] + std::min(needs[i], width);
    // Width of buttons `from` to `to - 1` on one row, including the gaps between them. With needs
    // 40 and 30 and spacing 6, `fill(0, 2)` is 76.
    const auto fill = [&](int from, int to) { return prefix[to] - prefix[from] + 1LL * spacing * (to - from - 1); };
    constexpr long long kNone = std::numeric_limits<long long>::max();
    // widest[k][i]: the narrowest widest row that holds the first i buttons on k rows.
    std::vector<std::vector<long long>> widest(n + 1, std::vector<long long>(n + 1, kNone));
    widest[0][0] = 0;
    int rows = n;
    // Tries 1, 2, … rows and stops at the first count that holds every button, which gives the
    // fewest rows. The search takes cubic time in the number of buttons.
    for (int k = 1; k <= n; ++k) {
        for (int i = k; i <= n; ++i) {
            // `j` is where the k-th row starts. The split keeps the widest of all rows so far as
            // small as possible.
            for (int j = k - 1; j < i; ++j) {
                if (widest[k - 1][j] == kNone || fill(j, i) > width)
                    continue;
                widest[k][i] = std::min(widest[k][i], std::max(widest[k - 1][j], fill(j, i)));
            }
        }
        if (widest[k][n] != kNone) {
            rows = k;
            break;
        }
    }
    // From the last row back: among the splits as even as the best, the shortest last rows.
    std::vector<int> counts(rows, 0);
    int end = n;
    // Backtracks from the last row, trying the latest start first and taking the first split
    // within the best widest row. That leaves the later rows the shorter ones. With needs 50, 50,
    // 50, width 110 and spacing 10, one row would need 170. Two rows give a widest row of 110
    // either way, and the backtrack yields [2, 1].
    for (int k = rows; k >= 1; --k) {
        for (int j = end - 1; j >= k - 1; --j) {
            if (widest[k - 1][j] != kNone && fill(j, end) <= width
                && std::max(widest[k - 1][j], fill(j, end)) <= widest[rows][n]) {
                counts[k - 1] = end - j;
                end = j;
                break;
            }
        }
    }
    return counts;
}

std::vector<int>
ButtonFlow::modestWidths(const std::vector<int>& widths, const std::vector<int>& needs, const std::vector<bool>& modest)
{
    // Stays -1 when every button is modest, in which case the widths come back unchanged.
    int widestOther = -1;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (!modest[i])
            widestOther = std::max(widestOther, widths[i]);
    std::vector<int> capped = widths;
    if (widestOther < 0)
        return capped;
    for (std::size_t i = 0; i < capped.size(); ++i)
        if (modest[i])
            capped[i] = std::min(capped[i], std::max(widestOther, needs[i]));
    return capped;
}

void ButtonFlow::setModest(QWidget* widget)
{
    m_modest.append(QPointer<QWidget>(widget));
    invalidate();
}

std::vector<int> ButtonFlow::rowWidths(const std::vector<int>& needs, int width, int spacing)
{
    const int n = static_cast<int>(needs.size());
    std::vector<int> widths(needs.size(), 0);
    if (n == 0)
        return widths;
    // The room left for buttons once the gaps between them are taken out, floored at 0.
    int room = std::max(0, width - spacing * (n - 1));
    // The buttons that need more than an even share take what they need; the others share the
    // rest evenly.
    std::vector<bool> fixed(needs.size(), false);
    // Each pass marks the buttons that need more than the current even share. Fixing a button
    // lowers the share left for the others, so the loop repeats until a pass fixes none. With room
    // 300 and needs 200, 40, 40, only the first is fixed, and the widths come out as 200, 50, 50.
    for (bool changed = true; changed;) {
        changed = false;
        int open = 0;
        int left = room;
        for (int i = 0; i < n; ++i) {
            if (fixed[i])
                left -= needs[i];
            else
                ++open;
        }
        if (open == 0)
            break;
        const int share = left / open;
        for (int i = 0; i < n; ++i) {
            if (!fixed[i] && needs[i] > share) {
                fixed[i] = true;
                changed = true;
            }
        }
    }
    int open = 0;
    int left = room;
    for (int i = 0; i < n; ++i) {
        if (fixed[i]) {
            // Fixed buttons take their need in order while room lasts. A later one gets whatever
            // remains, which may be 0.
            widths[i] = std::min(needs[i], std::max(0, left));
            left -= widths[i];
        } else {
            ++open;
        }
    }
    left = std::max(0, left);
    for (int i = 0, seen = 0; i < n; ++i) {
        if (fixed[i])
            continue;
        // The odd points go to the first buttons, one each.
        widths[i] = left / open + (seen < left % open ? 1 : 0);
        ++seen;
    }
    return widths;
}

void ButtonFlow::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int ButtonFlow::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem* ButtonFlow::itemAt(int index) const
{
    // `value` returns null for an index out of range.
    return m_items.value(index);
}

QLayoutItem* ButtonFlow::takeAt(int index)
{
    // Out-of-range indexes return null, which is also what ends the destructor's loop.
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations ButtonFlow::expandingDirections() const
{
    return Qt::Horizontal;
}

bool ButtonFlow::hasHeightForWidth() const
{
    return true;
}

int ButtonFlow::heightForWidth(int width) const
{
    // Measures only (`apply` is false), so no item moves.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize ButtonFlow::sizeHint() const
{
    // All on one row.
    int width = 0;
    int height = 0;
    const QList<QLayoutItem*> items = shownItems();
    for (QLayoutItem* item : items) {
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    if (!items.isEmpty())
        width += spacing() * static_cast<int>(items.size() - 1);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

QSize ButtonFlow::minimumSize() const
{
    // Each on a row of its own.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : shownItems()) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->minimumSize().height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void ButtonFlow::setGeometry(const QRect& rect)
{
    // The base class records the rectangle first, then the items are placed in it.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QList<QLayoutItem*> ButtonFlow::shownItems() const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown << item;
    return shown;
}

int ButtonFlow::arrange(const QRect& rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect inside = rect.marginsRemoved(margins);
    const QList<QLayoutItem*> items = shownItems();
    if (items.isEmpty())
        return 0;
    const int gap = spacing();
    std::vector<int> needs;
    for (QLayoutItem* item : items)
        needs.push_back(std::min(item->sizeHint().width(), inside.width()));
    const std::vector<int> counts = rowCounts(needs, inside.width(), gap);
    // Each button's place in its row, then its width within that place.
    std::vector<int> places;
    for (int first = 0; const int count : counts) {
        const std::vector<int> rowNeeds(needs.begin() + first, needs.begin() + first + count);
        const std::vector<int> row = rowWidths(rowNeeds, inside.width(), gap);
        places.insert(places.end(), row.begin(), row.end());
        first += count;
    }
    std::vector<bool> modest;
    for (QLayoutItem* item : items)
        modest.push_back(item->widget() && m_modest.contains(QPointer<QWidget>(item->widget())));
    const std::vector<int> widths = modestWidths(places, needs, modest);
    int y = inside.top();
    int first = 0;
    for (const int count : counts) {
        int height = 0;
        for (int i = first; i < first + count; ++i) {
            QLayoutItem* item = items[i];
            // The row is as tall as its tallest item at the width that item will get.
            height = std::max(height,
                              item->hasHeightForWidth() ? item->heightForWidth(widths[i]) : item->sizeHint().height());
        }
        int x = inside.left();
        for (int i = first; i < first + count; ++i) {
            // A narrowed button keeps to the trailing end of its place.
            if (apply)
                items[i]->setGeometry(QRect(x + places[i] - widths[i], y, widths[i], height));
            x += places[i] + gap;
        }
        first += count;
        y += height + gap;
    }
    // Row heights plus the gaps between them, without the trailing gap, plus the vertical margins.
    // Two rows 30 tall with gap 6 give 66 before the margins.
    return y - gap - inside.top() + margins.top() + margins.bottom();
}

} // namespace corvelle
