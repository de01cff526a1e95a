/*
 * A fixed-size capsule badge showing one line of agent-supplied text. Control characters become
 * spaces on construction, the size hint is the text's advance plus padding in a small medium mono
 * label font, and painting fills the capsule, then draws the text centred between the horizontal
 * paddings.
 */
#include "app/kit/SideBadge.h"

#include "app/kit/ControlLook.h"
#include "app/kit/OutsideText.h"
#include "app/kit/Shapes.h"
#include "core/base/Text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{
// Gap between the capsule's rounded ends and the text, added on both sides in the size hint and
// taken off both sides of the paint rectangle.
constexpr double kPadX = 7.0;
constexpr double kPadY = 2.5;

QFont badgeFont()
{
    return ControlLook::labelMono(9.5, QFont::Medium).toQFont();
}

// Agent-supplied names may hold line breaks and other controls; the badge is one line.
QString oneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const char32_t codePoint : text.toUcs4())
        line += isControlCharacter(codePoint) ? QStringLiteral(" ") : QString::fromUcs4(&codePoint, 1);
    return line;
}
} // namespace

SideBadge::SideBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(oneLine(text))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SideBadge::text() const
{
    return m_text;
}

QSize SideBadge::sizeHint() const
{
    const QFontMetricsF metrics(badgeFont());
    return {int(std::ceil(OutsideLine(m_text).advance(metrics) + 2 * kPadX)),
            int(std::ceil(metrics.height() + 2 * kPadY))};
}

QSize SideBadge::minimumSizeHint() const
{
    // Same as the size hint, so a layout never squeezes the badge below its text.
    return sizeHint();
}

void SideBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Shapes::fillCapsule(painter, rect(), ControlLook::badgeFill());
    painter.setFont(badgeFont());
    painter.setPen(ControlLook::badgeText(CVInterfaceStyle::current()));
    // A terminal's name as the agent's side reported it: marked, in run order.
    paintOutsideLine(painter, QRectF(rect()).adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter, m_text);
}

} // namespace corvelle
