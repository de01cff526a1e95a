/*
 * Shows content in a scroll area whose height follows the content's height at the area's width,
 * capped at `m_maxHeight`, with scroll bars off and a scroll cue fade marking the cut edge. The
 * event filter on the content turns its layout requests into geometry updates, so the surrounding
 * layout asks `heightForWidth` again whenever the content changes.
 */
#include "app/views/CappedScrollArea.h"

#include "app/kit/PlainText.h"
#include "app/kit/ScrollCue.h"

#include <QEvent>

#include <algorithm>

namespace corvelle
{

CappedScrollArea::CappedScrollArea(QWidget* content, int maxHeight, QWidget* parent)
    : QScrollArea(parent)
    , m_maxHeight(maxHeight)
{
    setWidget(content);
    // The content follows the viewport's width, so the height measured by `contentHeight` is the
    // height it takes at the width it is drawn.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes layouts ask `heightForWidth`, which is where the cap applies.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    makeTransparent(this);
    content->installEventFilter(this);
    // Without scroll bars, a fade at the cut edge shows that there is more.
    ScrollCue::attach(this);
}

void CappedScrollArea::setWordsBelow(std::function<QString()> words)
{
    ScrollCue::setWords(this, std::move(words));
}

int CappedScrollArea::contentHeight(int width) const
{
    const QWidget* content = widget();
    if (!content)
        return 0;
    if (content->hasHeightForWidth())
        return content->heightForWidth(width);
    // Content without height-for-width falls back to its preferred height at any width.
    return content->sizeHint().height();
}

int CappedScrollArea::heightForWidth(int width) const
{
    // With a cap of 260, content 400 high at this width gives 260 and scrolls; content 120 high
    // gives 120.
    return std::min(m_maxHeight, contentHeight(width));
}

QSize CappedScrollArea::sizeHint() const
{
    const int width = widget() ? widget()->sizeHint().width() : 0;
    // Before the first layout the area's width is 0, so it measures at the content's preferred
    // width instead.
    return {width, heightForWidth(this->width() > 0 ? this->width() : width)};
}

QSize CappedScrollArea::minimumSizeHint() const
{
    // Lets the layout squeeze the area below the cap when the window around it has less room.
    return {0, 0};
}

bool CappedScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // A changed content layout can change the capped height; `updateGeometry` makes the parent
    // layout measure again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace corvelle
