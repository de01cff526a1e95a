#pragma once

#include "app/kit/TitleRoom.h"

#include <QWidget>

#include <vector>

namespace corvelle
{

/// A title and the chips that follow it on one line, sharing the line's width by
/// `shareTitleRoom`: the title gets its room first, the chips are cut toward their least widths
/// (`minimumSizeHint`) and then left out, the last first, so the title keeps at least its floor
/// and never is cut to a word while the chips beside it stay whole. A chip hidden by its own
/// owner takes no room. The line may be made narrower than the floor (the title is then cut
/// further, alone), so that it never pushes the controls beside it out of their row. The title may be a label of
/// several lines (its height follows its width); the chips are centred on the line's height.
class TitleChipsLine final : public QWidget
{
public:
    TitleChipsLine(QWidget* title, std::vector<QWidget*> chips, int spacing, QWidget* parent = nullptr);

    /// The width the title keeps before chips are left out (its whole width when less).
    void setTitleFloor(int floor);
    /// How the line's width is shared at `width`, for the chips in the order given (a chip
    /// hidden by its owner has 0).
    TitleRoom shared(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int titleWant() const;
    int titleHeightAt(int width) const;
    void place();

    QWidget* m_title;
    std::vector<QWidget*> m_chips;
    int m_spacing;
    int m_floor = 0;
};

} // namespace corvelle
