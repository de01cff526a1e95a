#include "app/views/CompactLeading.h"

#include "app/kit/CVColor.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"

#include <QPainter>
#include <QTimer>

namespace corvelle
{
namespace
{

constexpr double kGhostPixel = 1.5;
constexpr double kMarkSize = 18;
constexpr double kDot = 4;
constexpr double kSpacing = 4;

} // namespace

CompactLeading::CompactLeading(EventStore& store, PanelState& panel, PanelPages::DropFiles dropFiles, QWidget* parent)
    : CompactSide(store, panel, std::move(dropFiles), parent)
    , m_timer(new QTimer(this))
{
    m_timer->setObjectName(QStringLiteral("redrawTimer"));
    m_timer->setSingleShot(true);
    // A frame that falls due is drawn there and then: posting it as an update would wake the
    // event loop once more for each frame of an animation that runs while the user is away.
    connect(m_timer, &QTimer::timeout, this, [this] { tick(true); });
    CVSettings::followAll(this, [this](const QString& key) {
        if (key == CVSettings::interfaceStyle.key || key == CVSettings::reduceMotion.key)
            refresh();
    });
    refresh();
}

void CompactLeading::refresh()
{
    m_style = CVInterfaceStyle::current();
    m_reduceMotion = ReduceMotion::enabled();
    const CompactState state = CompactState::of(m_store);
    m_attention = state.attention();
    m_anyRunning = state.anyRunning();
    m_sweat = state.sweat();
    tick(false);
    setAccessibleName(m_look.accessibleName);
    armAgeing();
}

QStringList CompactLeading::drawnAt(double spriteTime) const
{
    const bool still = LeadingLook::still(m_reduceMotion, m_style);
    const LeadingLook look = LeadingLook::at(m_attention, m_anyRunning, still, LeadingLook::tick(spriteTime));
    QStringList drawn;
    if (m_style == CVInterfaceStyle::classic) {
        const PixelGhost ghost{look.mood, kGhostPixel, m_sweat};
        drawn = ghost.sprite(spriteTime, m_reduceMotion);
        drawn << QString::number(ghost.dropTop(spriteTime, m_reduceMotion).value_or(-1));
    } else {
        // The marks move continuously.
        drawn << QString::number(spriteTime);
    }
    drawn << QStringLiteral("%1 %2 %3 %4 %5 %6")
                 .arg(look.dx)
                 .arg(look.dy)
                 .arg(look.opacity)
                 .arg(look.dotOpacity)
                 .arg(look.dotAmber)
                 .arg(m_style.rawValue());
    return drawn;
}

void CompactLeading::tick(bool drawNow)
{
    m_spriteTime = SpriteClock::fromUnix(now());
    const bool still = LeadingLook::still(m_reduceMotion, m_style);
    m_look = LeadingLook::at(m_attention, m_anyRunning, still, LeadingLook::tick(m_spriteTime));
    const QStringList drawn = drawnAt(m_spriteTime);
    if (drawn != m_drawn) {
        m_drawn = drawn;
        if (drawNow)
            repaint();
        else
            update();
    }
    scheduleNextFrame();
}

void CompactLeading::scheduleNextFrame()
{
    const bool still = LeadingLook::still(m_reduceMotion, m_style);
    if (LeadingLook::paused(m_attention, m_anyRunning, still)) {
        m_timer->stop();
        return;
    }
    const int interval = LeadingLook::intervalMs(m_style);
    if (m_style != CVInterfaceStyle::classic) {
        m_timer->start(interval);
        return;
    }
    // The ghost's picture changes only at some of its 0.15 s steps (its frames last 0.2 s and
    // more, the idle breathing 0.9 s): look ahead for the first step that draws differently and
    // sleep until then.
    const double step = interval / 1000.0;
    const std::int64_t current = LeadingLook::tick(m_spriteTime);
    int steps = 1;
    for (; steps < kLookAheadSteps; ++steps) {
        // Just inside the step, clear of rounding at its edge.
        const double at = (static_cast<double>(current + steps) + 0.01) * step;
        if (drawnAt(at) != m_drawn)
            break;
    }
    const double wake = (static_cast<double>(current + steps) + 0.01) * step - m_spriteTime;
    m_timer->start(std::max(1, static_cast<int>(std::ceil(wake * 1000.0))));
}

void CompactLeading::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentRect();
    QSizeF figure(kMarkSize, kMarkSize);
    PixelGhost ghost{m_look.mood, kGhostPixel, m_sweat};
    const bool classic = m_style == CVInterfaceStyle::classic;
    if (classic)
        figure = ghost.size();
    const double total = figure.width() + kSpacing + kDot;
    const double left = box.center().x() - total / 2.0;
    const double top = box.center().y() - figure.height() / 2.0;
    if (classic) {
        painter.save();
        painter.setOpacity(m_look.opacity);
        ghost.paint(painter, QPointF(left + m_look.dx, top + m_look.dy), m_spriteTime, m_reduceMotion);
        painter.restore();
    } else {
        InterfaceStyleMark mark{m_style, kMarkSize, m_attention, m_attention || m_anyRunning};
        mark.paint(painter, QRectF(QPointF(left, top), figure), m_spriteTime, m_reduceMotion);
    }
    if (m_look.dotOpacity > 0) {
        painter.setOpacity(m_look.dotOpacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.dotAmber ? CVColor::amber() : m_style.accent());
        painter.drawEllipse(QRectF(left + figure.width() + kSpacing, box.center().y() - kDot / 2.0, kDot, kDot));
    }
}

} // namespace corvelle
