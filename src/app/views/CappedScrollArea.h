#pragma once

#include <QScrollArea>

#include <functional>

namespace corvelle
{

/// A vertical scroll area as tall as its content up to a cap, scrolling past it; shorter where
/// the window around it has less room. Scroll indicators are hidden; the wheel and the keys
/// still scroll, and a fade, with words where the owner gives them, shows what lies past the
/// bottom edge.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(QWidget* content, int maxHeight, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    /// The words written over the bottom fade while the content continues below ("2 more options
    /// below"), read each time the fade is drawn.
    void setWordsBelow(std::function<QString()> words);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight(int width) const;

    int m_maxHeight;
};

} // namespace corvelle
