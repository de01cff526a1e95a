#include "app/views/TodoProgress.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/OutsideText.h"
#include "app/kit/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// The bar's thickness; kSpacing is the gap between the bar, the count and the task text.
constexpr double kBarHeight = 4;
constexpr double kSpacing = 7;

QFont countFont()
{
    return CVFont::mono(10, QFont::DemiBold);
}

QFont currentFont()
{
    return CVFont::ui(11, QFont::Normal);
}

} // namespace

TodoProgress::TodoProgress(const std::vector<CVTodo>& todos, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setTodos(todos);
}

void TodoProgress::setTodos(const std::vector<CVTodo>& todos)
{
    m_summary = TodoSummary::of(todos);
    setAccessibleName(m_summary.accessibleLabel());
    updateGeometry();
    update();
}

double TodoProgress::filledWidth() const
{
    // With 3 of 4 done this is 54 × 0.75 = 40.5 pixels. With no tasks the fraction is 0, so
    // nothing is filled.
    return kBarWidth * m_summary.fraction();
}

QSize TodoProgress::sizeHint() const
{
    const double count = QFontMetricsF(countFont()).horizontalAdvance(m_summary.countText());
    double width = kBarWidth + kSpacing + count;
    // The preferred width adds the current task's full advance, measured through OutsideLine with
    // the same prose flow that paintEvent draws.
    if (m_summary.current)
        width += kSpacing + OutsideLine(*m_summary.current, TextFlow::prose).advance(QFontMetricsF(currentFont()));
    const double height = std::max(QFontMetricsF(countFont()).height(), QFontMetricsF(currentFont()).height());
    // The extra pixel matches the one added to the count's drawing rect in paintEvent.
    return {static_cast<int>(std::ceil(width)) + 1, static_cast<int>(std::ceil(height))};
}

QSize TodoProgress::minimumSizeHint() const
{
    const double count = QFontMetricsF(countFont()).horizontalAdvance(m_summary.countText());
    // The minimum leaves out the current task, which paintEvent elides or drops when space is
    // short.
    return {static_cast<int>(std::ceil(kBarWidth + kSpacing + count)) + 1, sizeHint().height()};
}

void TodoProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    // The bar is centred vertically in the widget.
    const double barTop = (height() - kBarHeight) / 2.0;
    // The track is white at alpha 26, drawn first so the fill lies over it.
    Shapes::fillCapsule(painter, QRectF(0, barTop, kBarWidth, kBarHeight), QColor(255, 255, 255, 26));
    // The fill is skipped at zero, so a plan with nothing done shows only the track.
    if (filledWidth() > 0)
        Shapes::fillCapsule(painter, QRectF(0, barTop, filledWidth(), kBarHeight), style.accent());

    double x = kBarWidth + kSpacing;
    const QFont count = countFont();
    const double countWidth = QFontMetricsF(count).horizontalAdvance(m_summary.countText());
    painter.setFont(count);
    painter.setPen(style.accent());
    painter.drawText(QRectF(x, 0, countWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_summary.countText());
    x += countWidth + kSpacing;
    // The task is drawn only when some width is left after the count; otherwise it is left out
    // entirely.
    if (m_summary.current && x < width()) {
        const QFont font = currentFont();
        painter.setFont(font);
        painter.setPen(CVColor::scaledAlpha(style.text(), 0.52));
        // The agent's words for the task in hand: marked, in run order, cut with "…".
        paintOutsideLine(painter,
                         QRectF(x, 0, width() - x, height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         *m_summary.current,
                         Qt::ElideRight,
                         TextFlow::prose);
    }
}

} // namespace corvelle
