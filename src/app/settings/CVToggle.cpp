#include "app/settings/CVToggle.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"

#include <QPainter>

namespace corvelle
{

namespace
{

constexpr int kWidth = 26;
constexpr int kHeight = 15;
constexpr double kKnobInset = 1.5;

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
    return {kWidth, kHeight};
}

void CVToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch that takes no click is drawn faded, so it never passes for a live one.
    painter.setOpacity(isEnabled() ? 1.0 : kDisabledOpacity);
    const QRectF track = QRectF(0, 0, kWidth, kHeight).translated((width() - kWidth) / 2.0, (height() - kHeight) / 2.0);
    QColor off(255, 255, 255);
    off.setAlphaF(0.18f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? CVInterfaceStyle::current().accent() : off);
    painter.drawRoundedRect(track, kHeight / 2.0, kHeight / 2.0);
    const double knob = kHeight - 2 * kKnobInset;
    const double x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(QColor(255, 255, 255));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

} // namespace corvelle
