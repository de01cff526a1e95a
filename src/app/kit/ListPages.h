#pragma once

#include <QList>

#include <cstddef>
#include <vector>

class QAbstractScrollArea;
class QBoxLayout;
class QVBoxLayout;
class QWidget;

namespace corvelle
{

/// The rows of a scrolled list an agent can make long (a question's options), made in pages:
/// each batch of rows goes into a page of its own, shown in one step, and a page far from the
/// view is hidden with its room kept, so the list neither shrinks nor moves. Laying out,
/// drawing, walking and gating what is made then cost the pages near the view, not every row
/// made since the list was first shown.
///
/// The scroll cue walks only what is shown: the list's owner counts what lies past its edges
/// itself, with `goneAbove`, `goneBelow` and the counts, which judge a row of a hidden page by its
/// page.
class ListPages final
{
public:
    /// Pages go into `column`, a layout of `area`'s content, from its item `at` on, in order.
    ListPages(QAbstractScrollArea* area, QBoxLayout* column, int at = 0);

    /// Begins a page after the last, with `spacing` between its items, and gives its layout: its
    /// rows are made with `last()` as their parent and added to it. The page goes into the column
    /// at once, and shows with the list on the event loop's next turn, or with `showNearView`.
    QVBoxLayout* add(int spacing);
    QWidget* last() const;
    /// The last page stays shown wherever the list is scrolled: it holds a row a key taps.
    void keepLast();
    std::size_t size() const;
    /// Takes every page, with its rows, out of the column; they are deleted once the events being
    /// handled have run (a row's own click may be one of them).
    void clear();

    /// Shows the pages within a viewport's height of the view and hides the others, except those
    /// kept and the one that holds the keyboard's focus. While the area's window does not exist
    /// yet (a picture drawn offscreen) every page stays shown: showing one there would make Qt
    /// create the whole window.
    void showNearView();

    /// What stands for `widget`, a row of a page or any other widget of the list's content, where
    /// it lies: itself, or while its page is hidden, the page, inside which it keeps the place it
    /// had when last laid out.
    static const QWidget* standIn(const QWidget* widget);
    /// Whether `widget`, a row of a page or any other widget of the list's content, is gone past
    /// the viewport's line `top`, up: under a band of words (a `top` below the viewport's edge)
    /// once wholly under it, else once any of it is, as the scroll cue counts its items.
    static bool goneAbove(const QWidget* widget, const QWidget* viewport, int top);
    /// The same past the line `bottom`, down.
    static bool goneBelow(const QWidget* widget, const QWidget* viewport, int bottom);
    /// How many of `rows`, given in the list's order, are gone above `top` or below `bottom`:
    /// found by halves, a few looks however many rows there are.
    static int countAbove(const QList<QWidget*>& rows, const QWidget* viewport, int top);
    static int countBelow(const QList<QWidget*>& rows, const QWidget* viewport, int bottom);

private:
    struct Page
    {
        QWidget* widget = nullptr;
        bool kept = false;
    };
    QAbstractScrollArea* m_area;
    QBoxLayout* m_column;
    int m_at;
    std::vector<Page> m_pages;
};

} // namespace corvelle
