#pragma once

#include <QLayout>
#include <QPointer>

#include <vector>

namespace corvelle
{

/// Lays out a row of buttons that each keep room for their whole label. When the row is too
/// narrow for them all, it wraps into as few rows as hold them, in their order, with the rows
/// as even as can be; within a row the buttons share the width, none narrower than it needs.
class ButtonFlow final : public QLayout
{
public:
    explicit ButtonFlow(QWidget* parent = nullptr);
    ~ButtonFlow() override;

    /// How many buttons go on each row, given the width each needs (at most `width`): the
    /// fewest rows, then the narrowest widest row, then the later rows the shorter.
    static std::vector<int> rowCounts(const std::vector<int>& needs, int width, int spacing);
    /// The widths of one row's buttons: equal where that gives each what it needs, the rest of
    /// the width shared evenly among the others.
    static std::vector<int> rowWidths(const std::vector<int>& needs, int width, int spacing);
    /// The widths of all buttons (in order, over every row) once the modest ones are made no wider
    /// than the widest other button, yet as wide as they need.
    static std::vector<int>
    modestWidths(const std::vector<int>& widths, const std::vector<int>& needs, const std::vector<bool>& modest);

    /// Marks `widget`'s button as modest: wrapped onto a row of its own or with room to spare,
    /// it never becomes the widest button, and keeps to the trailing end of its place. A
    /// dangerous choice is modest, so it never draws the eye more than the safe ones.
    void setModest(QWidget* widget);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the shown items out in `rect` (or only measures) and returns the height used.
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> shownItems() const;

    QList<QLayoutItem*> m_items;
    QList<QPointer<QWidget>> m_modest;
};

} // namespace corvelle
