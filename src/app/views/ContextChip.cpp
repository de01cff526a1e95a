/*
 * Paints a ContextChipModel as a capsule sized to its text; setTokens rebuilds the model and
 * updates visibility, tooltip and layout size together.
 */
#include "app/views/ContextChip.h"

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

constexpr double kPadX = 5;
constexpr double kPadY = 1;

QFont chipFont()
{
    return CVFont::mono(9.5, QFont::DemiBold);
}

} // namespace

ContextChip::ContextChip(std::int64_t tokens, QWidget* parent)
    : QWidget(parent)
{
    // Fixed, so layouts give the chip exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTokens(tokens);
}

void ContextChip::setTokens(std::int64_t tokens)
{
    m_model = ContextChipModel::of(tokens);
    setVisible(m_model.shown);
    setToolTip(m_model.help);
    updateGeometry();
    update();
}

QColor ContextChip::colour() const
{
    return m_model.nearlyFull ? CVColor::amber() : CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.5);
}

QSize ContextChip::sizeHint() const
{
    // Hidden chips take no room.
    if (!m_model.shown)
        return {0, 0};
    const QFontMetricsF metrics(chipFont());
    // Text advance plus 5 points of padding each side, rounded up, with one pixel more; height is
    // the font height plus 1 point above and below.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_model.text) + kPadX * 2)) + 1,
            static_cast<int>(std::ceil(metrics.height() + kPadY * 2))};
}

QSize ContextChip::minimumSizeHint() const
{
    // Same as the hint, so a layout never squeezes the text.
    return sizeHint();
}

void ContextChip::paintEvent(QPaintEvent*)
{
    if (!m_model.shown)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    Shapes::fillCapsule(painter, rect(), CVColor::scaledAlpha(c, 0.14));
    painter.setFont(chipFont());
    painter.setPen(c);
    painter.drawText(rect(), Qt::AlignCenter, m_model.text);
}

} // namespace corvelle
