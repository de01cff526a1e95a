/*
 * Draws a branch name inside a translucent capsule, with an amber dot at the right edge when the
 * work tree is dirty. setBranch stores both values, hides the widget when there is no branch, and
 * asks the layout to measure again. sizeHint caps the text at kMaxTextWidth, and minimumSizeHint
 * lets a layout squeeze it down to a few letters. paintEvent cuts the text to whatever width the
 * widget actually received.
 */
#include "app/views/GitChip.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

constexpr double kPadX = 6;
constexpr double kPadY = 2;
constexpr double kDot = 4;
constexpr double kSpacing = 3;

QFont chipFont()
{
    return CVFont::mono(9.5, QFont::Medium);
}

} // namespace

GitChip::GitChip(const std::optional<QString>& branch, bool dirty, QWidget* parent)
    : QWidget(parent)
{
    // Gives up width before the title beside it does: the branch is cut with "…", whole in the tooltip.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setBranch(branch, dirty);
}

void GitChip::setBranch(const std::optional<QString>& branch, bool dirty)
{
    m_branch = branch;
    m_dirty = dirty;
    // Hiding the widget, together with the 0×0 hint, means no space is taken when there is no
    // branch.
    setVisible(branch.has_value());
    setToolTip(plainToolTip(branch.value_or(QString())));
    updateGeometry();
    update();
}

QString GitChip::text() const
{
    return m_branch ? QStringLiteral("\u2387 ") + *m_branch : QString();
}

QSize GitChip::sizeHint() const
{
    if (!m_branch)
        return {0, 0};
    const QFont font = chipFont();
    const QFontMetricsF metrics(font);
    // Longer branches are measured at the cap and drawn cut with "…".
    const double textWidth = std::min<double>(OutsideLine(text()).advance(metrics), kMaxTextWidth);
    const double width = kPadX * 2 + textWidth + (m_dirty ? kSpacing + kDot : 0);
    // The +1 adds slack beyond the ceiling. Example: text 100 wide and dirty gives 12 + 100 + 7 =
    // 119, hinted as 120.
    return {static_cast<int>(std::ceil(width)) + 1, static_cast<int>(std::ceil(metrics.height() + kPadY * 2))};
}

QSize GitChip::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    if (!m_branch)
        return whole;
    // Room for the branch symbol and a few letters before its "…".
    const QFontMetricsF metrics(chipFont());
    // The floor is the width of a fixed sample string, not of the real branch.
    const double least =
        kPadX * 2 + metrics.horizontalAdvance(QStringLiteral("\u2387 mai\u2026")) + (m_dirty ? kSpacing + kDot : 0);
    // The min keeps a short branch from asking for more than its whole width.
    return {std::min(whole.width(), static_cast<int>(std::ceil(least)) + 1), whole.height()};
}

void GitChip::paintEvent(QPaintEvent*)
{
    if (!m_branch)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shapes::fillCapsule(painter, rect(), QColor(255, 255, 255, 13));

    const QFont font = chipFont();
    const QFontMetricsF metrics(font);
    // The text width comes from the current widget width, so the cut follows however far the
    // layout squeezed the chip.
    const double textWidth = width() - kPadX * 2 - (m_dirty ? kSpacing + kDot : 0);
    painter.setFont(font);
    painter.setPen(CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.5));
    // The branch is the repository's text: marked, in run order, cut with "…".
    paintOutsideLine(
        painter, QRectF(kPadX, kPadY, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_dirty) {
        // The dot sits inside the right padding, centred vertically.
        const double x = width() - kPadX - kDot;
        painter.setPen(Qt::NoPen);
        painter.setBrush(CVColor::amber());
        painter.drawEllipse(QRectF(x, (height() - kDot) / 2.0, kDot, kDot));
    }
}

} // namespace corvelle
