/*
 * Draws a key-cap label: its text in a monospaced font on a faint rounded plate. `sizeHint`
 * derives the size from the text and fixed padding, and `set` triggers a relayout and repaint only
 * when the text or the muted flag actually changes.
 */
#include "app/settings/KeyCap.h"

#include "app/kit/CVFont.h"
#include "app/settings/SettingsLook.h"

#include <QPainter>
#include <QPainterPath>

namespace corvelle
{
namespace
{

constexpr int kPadX = 8;
constexpr int kPadY = 3;
constexpr double kRadius = 5;
constexpr double kPlateOpacity = 0.08;

} // namespace

KeyCap::KeyCap(QString text, bool muted, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_muted(muted)
{
    // Mouse events pass through to the widget underneath, such as the `KeyRecorder` holding this
    // cap.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyCap::set(QString text, bool muted)
{
    // An unchanged text and flag skip the relayout and the repaint.
    if (text == m_text && muted == m_muted)
        return;
    m_text = std::move(text);
    m_muted = muted;
    // A new text can change the width, so the layout must ask for `sizeHint` again.
    updateGeometry();
    update();
}

QFont KeyCap::capFont() const
{
    return CVFont::mono(11, QFont::DemiBold);
}

QSize KeyCap::sizeHint() const
{
    const QFontMetrics metrics(capFont());
    // The size is the text advance plus 8 pixels on each side, and the font height plus 3 pixels
    // above and below.
    return {metrics.horizontalAdvance(m_text) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

QSize KeyCap::minimumSizeHint() const
{
    // The minimum equals the hint, so a layout never squeezes the text.
    return sizeHint();
}

void KeyCap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor plate = SettingsLook::primaryText();
    // The plate uses 8% of the primary text colour's alpha, so it follows that colour.
    plate.setAlphaF(static_cast<float>(plate.alphaF() * kPlateOpacity));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(shape, plate);
    painter.setFont(capFont());
    painter.setPen(m_muted ? SettingsLook::secondaryText() : SettingsLook::primaryText());
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace corvelle
