/*
 * Sizes a button to its word in a fixed font plus padding, and paints a faint white capsule behind
 * the centred word at 70% of the style's text colour, filling `PressFeedbackButton`'s two paint
 * hooks. A disabled button draws both at 40% opacity.
 */
#include "app/views/CapsuleTextButton.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/Shapes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{

constexpr double kPadX = 8;
constexpr double kPadY = 5;

QFont buttonFont()
{
    return CVFont::ui(10.5, QFont::Medium);
}

} // namespace

CapsuleTextButton::CapsuleTextButton(const QString& text, QWidget* parent)
    : PressFeedbackButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CapsuleTextButton::sizeHint() const
{
    const QFontMetricsF metrics(buttonFont());
    // The width is the text's advance plus 8 on each side, rounded up, plus 1: an advance of 30.2
    // gives ceil(46.2) + 1 = 48. The height is the font height plus 5 above and 5 below, rounded
    // up.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + kPadX * 2)) + 1,
            static_cast<int>(std::ceil(metrics.height() + kPadY * 2))};
}

QSize CapsuleTextButton::minimumSizeHint() const
{
    // With the fixed size policy, the layout never gives the button less than its word needs.
    return sizeHint();
}

void CapsuleTextButton::paintBackground(QPainter& painter)
{
    // The opacity is multiplied, not set, so it adds to whatever opacity the painter already
    // carries.
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * 0.4);
    Shapes::fillCapsule(painter, QRectF(rect()), QColor(255, 255, 255, 15));
}

void CapsuleTextButton::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Applied again here as well, for the text.
    if (!isEnabled())
        painter.setOpacity(painter.opacity() * 0.4);
    painter.setFont(buttonFont());
    painter.setPen(CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.7));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace corvelle
