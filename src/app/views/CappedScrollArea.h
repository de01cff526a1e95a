#pragma once

#include <QScrollArea>

namespace corvelle
{

/// A vertical scroll area as tall as its content up to a cap, scrolling past it. Scroll
/// indicators are hidden; the wheel and the keys still scroll.
class CappedScrollArea final : public QScrollArea
{
public:
    CappedScrollArea(QWidget* content, int maxHeight, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight(int width) const;

    int m_maxHeight;
};

} // namespace corvelle
