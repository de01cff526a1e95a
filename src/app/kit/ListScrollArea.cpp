#include "app/kit/ListScrollArea.h"

#include "app/kit/MoreText.h"
#include "app/kit/ScrollCue.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace corvelle
{

ListScrollArea::ListScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Never taller than it asks, shorter when the layout around it has less room: the list
    // is what gives, as it scrolls.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Without scroll bars, a fade at the cut edge shows that there is more.
    ScrollCue::attach(this);
}

void ListScrollArea::setHeights(int wanted, int cap)
{
    m_cap = std::max(cap, 0);
    m_wanted = std::clamp(wanted, 0, m_cap);
    if (QWidget* content = widget())
        content->installEventFilter(this);
    updateGeometry();
}

void ListScrollArea::countItems(const QString& one, const QString& many, std::function<int()> total)
{
    ScrollCue::setWords(this, [this, one, many, total = std::move(total)] {
        const int made = ScrollCue::items(this);
        const int unmade = total ? std::max(total() - made, 0) : 0;
        return moreText(ScrollCue::itemsBelow(this) + unmade, one, many);
    });
    // Scrolled, the rows gone past the top are counted too: a cut there often falls on the
    // blank space between two rows, where the fade alone dims nothing.
    ScrollCue::setWordsAbove(
        this, [this, one, many] { return moreText(ScrollCue::itemsAbove(this), one, many, QStringLiteral("above")); });
}

int ListScrollArea::contentHeight() const
{
    const QWidget* content = widget();
    if (!content || m_wanted >= m_cap)
        return 0;
    // The width a layout gave the area, which its viewport takes only once it is shown; before
    // any layout, the content's own width (the default width of a new widget would wrap every
    // line and ask for far more height than the rows take).
    const int width = testAttribute(Qt::WA_Resized) ? contentsRect().width() : content->sizeHint().width();
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

int ListScrollArea::askedHeight() const
{
    return std::min(std::max(m_wanted, contentHeight()), m_cap);
}

QSize ListScrollArea::sizeHint() const
{
    const QWidget* content = widget();
    return {content ? content->sizeHint().width() : 0, askedHeight()};
}

QSize ListScrollArea::minimumSizeHint() const
{
    return {0, std::min(askedHeight(), kLeastHeight)};
}

bool ListScrollArea::eventFilter(QObject* watched, QEvent* event)
{
    // The rows changed (one grew to show its reply field): the height asked for follows, and
    // what has the keyboard inside stays in view.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        QTimer::singleShot(0, this, [self = QPointer<ListScrollArea>(this)] {
            if (self)
                self->keepFocusInView();
        });
    }
    return QScrollArea::eventFilter(watched, event);
}

void ListScrollArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Rows with wrapping text need another height at another width.
    if (event->oldSize().width() != event->size().width())
        updateGeometry();
}

void ListScrollArea::keepFocusInView()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !widget() || !widget()->isAncestorOf(focus))
        return;
    // The whole row that holds it where the row fits, and the focused field itself in any case.
    QWidget* row = focus;
    while (row->parentWidget() != widget())
        row = row->parentWidget();
    ensureWidgetVisible(row, 0, 0);
    ensureWidgetVisible(focus, 0, 0);
}

} // namespace corvelle
