#pragma once

#include <QScrollArea>

#include <functional>

namespace corvelle
{

/// A list's scroll area (frameless, transparent, no scroll bars) that asks for the height its
/// list should have and gives it up when the window around it cannot: a panel capped by a
/// short screen shrinks the list, which then scrolls, instead of pushing what follows it
/// (a footer, the panel's edge) over its rows or off the window.
///
/// It asks for `wanted` pt, or for the height of its content where that is taller, and never
/// for more than `cap`. With `wanted` = `cap` it asks for exactly that height whatever its
/// rows hold; with `wanted` = 0 it is as tall as its rows up to the cap.
class ListScrollArea final : public QScrollArea
{
public:
    explicit ListScrollArea(QWidget* parent = nullptr);

    void setHeights(int wanted, int cap);
    /// The height asked for at the current width.
    int askedHeight() const;

    /// Says over the bottom fade how many items the list holds past its bottom edge, with the
    /// noun in the singular `one` or the plural `many` ("6 more sessions"): the marked rows
    /// (`ScrollCue::markItem`) the edge hides, and, for a list that makes its rows in batches,
    /// the `total` it holds less the rows made so far. Scrolled, it says over the top fade how
    /// many are gone past the top edge ("3 more sessions above").
    void countItems(const QString& one, const QString& many, std::function<int()> total = {});

    /// A cap that is none: the list asks for the height of its content, and the window around it
    /// (the panel's share of the screen) is what stops it.
    static constexpr int kUncapped = QWIDGETSIZE_MAX;

    /// The least height it shrinks to: at most this much of a list stays in view.
    static constexpr int kLeastHeight = 40;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight() const;
    void keepFocusInView();

    int m_wanted = 0;
    int m_cap = 0;
};

/// The content of a `ListScrollArea` whose rows wrap their text: it has no least height of its
/// own. A wrapping text's least height is its height at its natural width, more lines than it
/// takes at the width it is given, and a scroll area stretches its content to that least height:
/// the rows would part with blank gaps between them and the last ones hide below an edge their
/// real height fits above.
class ListColumn final : public QWidget
{
public:
    explicit ListColumn(QWidget* parent = nullptr)
        : QWidget(parent)
    {
    }
    QSize minimumSizeHint() const override
    {
        return {QWidget::minimumSizeHint().width(), 0};
    }
};

} // namespace corvelle
