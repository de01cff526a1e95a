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
constexpr double kHintPadRight = 12.0;
constexpr double kRadius = 13.0;

QFont titleFont()
{
    return CVFont::ui(12, QFont::DemiBold);
}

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
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    runOnClick(std::move(action));
}

WideButton::Kind WideButton::kind() const
{
    return m_kind;
}

QSize WideButton::sizeHint() const
{
    const QFontMetricsF title(titleFont());
    double lineHeight = title.height();
    double width = title.horizontalAdvance(m_title);
    if (m_hint) {
        const QFontMetricsF hint(hintFont());
        lineHeight = std::max(lineHeight, hint.height());
        // Room for the hint on both sides keeps the centred title clear of it.
        width += 2 * (hint.horizontalAdvance(*m_hint) + kHintPadRight + 6);
    }
    return {int(std::ceil(width + 24)), int(std::ceil(lineHeight + 2 * kPadY))};
}

QSize WideButton::minimumSizeHint() const
{
    // The whole title, always: a row too narrow for its buttons wraps them instead. The shortcut
    // hint is left out where there is no room for it (see `paintContent`).
    const QFontMetricsF title(titleFont());
    return {int(std::ceil(title.horizontalAdvance(m_title) + 24)), sizeHint().height()};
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
    double hintRoom = 0;
    // A button narrower than title and hint side by side (a narrow panel, large text) whose title
    // alone fits shows the title whole and no hint; a title that cannot fit anyway keeps the hint.
    const bool titleFitsAlone = QFontMetricsF(titleFont()).horizontalAdvance(m_title) + 24 <= box.width();
    if (m_hint && (box.width() >= sizeHint().width() || !titleFitsAlone)) {
        painter.save();
        painter.setFont(hintFont());
        painter.setOpacity(painter.opacity() * 0.5);
        const QFontMetricsF metrics(hintFont());
        hintRoom = metrics.horizontalAdvance(*m_hint) + kHintPadRight + 6;
        painter.drawText(
            box.adjusted(0, 0, -kHintPadRight, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, *m_hint);
        painter.restore();
    }
    // The title is centred on the whole button. Its row gives it the room it needs; only a title
    // wider than the whole row (an agent's long suggestion) is cut with an ellipsis, before it
    // would run under the hint, so it never moves off centre.
    painter.setFont(titleFont());
    const QFontMetricsF metrics(titleFont());
    const double room = std::max(0.0, box.width() - 2 * std::max(hintRoom, 12.0));
    const QString title = metrics.elidedText(m_title, Qt::ElideRight, room);
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, title);
}

} // namespace corvelle
