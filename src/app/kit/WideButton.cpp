#include "app/kit/WideButton.h"

#include "app/kit/CVFont.h"
#include "app/kit/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{
constexpr double kPadY = 8.0;
constexpr double kPadX = 12.0;
constexpr double kHintGap = 6.0;
constexpr double kRadius = 13.0;

QFont hintFont()
{
    return ControlLook::labelMono(10, QFont::DemiBold).toQFont();
}
} // namespace

WideButton::WideButton(
    const QString& title, Kind kind, std::optional<QString> hint, std::function<void()> action, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_title(title)
    , m_kind(kind)
    , m_hint(std::move(hint))
{
    setAccessibleName(m_title.shown());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    runOnClick(std::move(action));
}

WideButton::Placement WideButton::place(double width, double titleAdvance, std::optional<double> hintAdvance)
{
    const double room = std::max(0.0, width - 2 * kPadX);
    const double both = hintAdvance ? titleAdvance + kHintGap + *hintAdvance : titleAdvance;
    if (both <= room) {
        const double left = (width - both) / 2;
        return {left, titleAdvance, hintAdvance ? std::optional<double>(left + titleAdvance + kHintGap) : std::nullopt};
    }
    if (titleAdvance <= room)
        return {(width - titleAdvance) / 2, titleAdvance, std::nullopt};
    // Even alone the title is cut: the hint stays, so the key still reads beside what is left.
    const double titleWidth = std::max(0.0, room - (hintAdvance ? kHintGap + *hintAdvance : 0.0));
    return {kPadX, titleWidth, hintAdvance ? std::optional<double>(kPadX + titleWidth + kHintGap) : std::nullopt};
}

WideButton::Kind WideButton::kind() const
{
    return m_kind;
}

QFont WideButton::titleFont()
{
    return CVFont::ui(12, QFont::DemiBold);
}

const OutsideLine& WideButton::title() const
{
    return m_title;
}

QSize WideButton::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    double lineHeight = title.height();
    double width = m_title.advance(title);
    if (m_hint) {
        const QFontMetricsF hint(hintFont());
        lineHeight = std::max(lineHeight, hint.height());
        width += kHintGap + hint.horizontalAdvance(*m_hint);
    }
    return {int(std::ceil(width + 2 * kPadX)), int(std::ceil(lineHeight + 2 * kPadY))};
}

QSize WideButton::minimumSizeHint() const
{
    // The whole title, always: a row too narrow for its buttons wraps them instead. The shortcut
    // hint is left out where there is no room for it (see `paintContent`).
    const QFontMetricsF title(titleFont());
    return {int(std::ceil(m_title.advance(title) + 2 * kPadX)), sizeHint().height()};
}

void WideButton::paintBackground(QPainter& painter)
{
    const WideButtonLook look = ControlLook::wideButton(m_kind);
    Shapes::fillRoundedRect(painter, rect(), kRadius, look.background);
    Shapes::strokeRoundedRectInside(painter, rect(), kRadius, 1.0, look.border);
}

void WideButton::paintContent(QPainter& painter)
{
    const WideButtonLook look = ControlLook::wideButton(m_kind);
    const QRectF box = rect();

    painter.setPen(look.text);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF hintMetrics(hintFont());
    const Placement placement =
        place(box.width(),
              m_title.advance(titleMetrics),
              m_hint ? std::optional<double>(hintMetrics.horizontalAdvance(*m_hint)) : std::nullopt);
    if (m_hint && placement.hintLeft) {
        painter.save();
        painter.setFont(hintFont());
        painter.setOpacity(painter.opacity() * 0.5);
        const QRectF hintBox(*placement.hintLeft, box.top(), hintMetrics.horizontalAdvance(*m_hint), box.height());
        painter.drawText(hintBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *m_hint);
        painter.restore();
    }
    // Only a title wider than the whole row (an agent's long suggestion) is cut with an ellipsis.
    // A suggestion's title is the agent's rule: drawn marked and in the order it runs.
    painter.setFont(titleFont());
    const QRectF titleBox(placement.titleLeft, box.top(), placement.titleWidth + 0.5, box.height());
    // Alone, a cut title stays centred: it ends at a whole character, short of its box.
    m_title.paint(painter, titleBox, (placement.hintLeft ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
}

} // namespace corvelle
