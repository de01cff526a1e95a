#include "app/settings/CVToggle.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"

#include <QPainter>

namespace corvelle
{

namespace
{

constexpr double kWidth = 26;
constexpr double kHeight = 15;
constexpr double kKnobInset = 1.5;

// The switch grows with the text scale, as the label beside it does.
QSizeF trackSize()
{
    return {CVFont::scaledSize(kWidth), CVFont::scaledSize(kHeight)};
}

} // namespace

CVToggle::CVToggle(bool isOn, std::function<void(bool)> write, QWidget* parent)
    : QAbstractButton(parent)
    , m_write(std::move(write))
{
    setCheckable(true);
    setChecked(isOn);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Connected after the initial state, so only the user's changes are written.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        if (m_write)
            m_write(on);
    });
}

QSize CVToggle::sizeHint() const
{
    return trackSize().toSize();
}

void CVToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch that takes no click is drawn faded, so it never passes for a live one.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const QSizeF size = trackSize();
    const QRectF track =
        QRectF(QPointF(0, 0), size).translated((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    const double inset = kKnobInset * size.height() / kHeight;
    QColor off(255, 255, 255);
    off.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? CVInterfaceStyle::current().accent() : off);
    painter.drawRoundedRect(track, track.height() / 2.0, track.height() / 2.0);
    const double knob = track.height() - 2 * inset;
    const double x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));
}

} // namespace corvelle
