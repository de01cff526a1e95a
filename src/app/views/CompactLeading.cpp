#include "app/views/CompactLeading.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/FlipWindow.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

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
    // The compact bar is as tall as the screen's top bar, whatever the text scale.
    LayoutIntent::mark(this, LayoutIntent::kFixedSize);
    m_timer->setObjectName(QStringLiteral("redrawTimer"));
    m_timer->setSingleShot(true);
    // Set for the moment the picture changes: a coarse timer may fire up to 5 % early, find
    // nothing changed and wake again for the rest.
    m_timer->setTimerType(Qt::PreciseTimer);
    // A frame that falls due is drawn there and then: posting it as an update would wake the
    // event loop once more for each frame of an animation that runs while the user is away.
    connect(m_timer, &QTimer::timeout, this, [this] { tick(true); });
    CVSettings::followAll(this, [this](const QString& key) {
        if (key == CVSettings::interfaceStyle.key || key == CVSettings::reduceMotion.key)
            refresh();
    });
    refresh();
}

CompactLeading::~CompactLeading()
{
    // The breath window is a child of the top-level's window, which may outlive this view.
    delete m_breath;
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
        const PixelGhost ghost{look.mood, ghostPixel(), m_sweat};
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
        drawChange(drawNow);
    }
    scheduleNextFrame();
}

void CompactLeading::drawChange(bool drawNow)
{
    const std::optional<int> frame = breathFrame();
    const std::optional<QRect> rect = frame ? breathRect() : std::nullopt;
    if (rect && m_breath && m_breath->isVisible() && *rect == m_breathRect
        && window()->windowHandle()->devicePixelRatio() == m_breathRatio) {
        m_breath->showFrame(*frame);
        m_staleBelowBreath = true;
        return;
    }
    dropBreath(true);
    if (!drawNow) {
        update();
        return;
    }
    repaint();
    // From the next turn of the breath on, the window shows it.
    if (rect)
        raiseBreath(*frame, *rect);
}

std::optional<int> CompactLeading::breathFrame() const
{
    if (m_style != CVInterfaceStyle::classic || m_reduceMotion || m_attention || m_anyRunning || m_sweat)
        return std::nullopt;
    return static_cast<int>((LeadingLook::tick(m_spriteTime) / LeadingLook::kBreathTicks) % 2);
}

std::optional<QRect> CompactLeading::breathRect() const
{
    static const bool platform = QGuiApplication::platformName() == QStringLiteral("xcb")
                                 || QGuiApplication::platformName() == QStringLiteral("offscreen");
    if (!platform || !isVisible())
        return std::nullopt;
    const QWindow* handle = window()->windowHandle();
    if (!handle || !handle->isExposed())
        return std::nullopt;
    // At a whole scale the window's edges and the ghost's cells fall on the same device pixels
    // as in the panel, so its pictures are the panel's own.
    const double ratio = handle->devicePixelRatio();
    if (ratio < 1 || ratio != std::round(ratio))
        return std::nullopt;
    const QRect local = figureRect().toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
    if (local.isEmpty())
        return std::nullopt;
    return QRect(mapTo(window(), local.topLeft()), local.size());
}

void CompactLeading::raiseBreath(int frame, const QRect& rect)
{
    QWidget* top = window();
    QWindow* parent = top->windowHandle();
    if (m_breath && m_breath->parent() != parent)
        delete m_breath;
    if (!m_breath)
        m_breath = new FlipWindow(parent);
    // The top-level's own changes of size reshape what lies below the ghost (the rounded corners).
    top->installEventFilter(this);
    m_breathRect = rect;
    m_breathRatio = parent->devicePixelRatio();
    m_breath->setFrames(
        rect,
        2,
        [this, top, rect](QPainter& painter, int picture) {
            // What the panel itself draws there, at each of the breath's two pictures.
            const LeadingLook shown = m_look;
            m_look = LeadingLook::at(false, false, false, picture * LeadingLook::kBreathTicks);
            top->render(&painter, QPoint(), QRegion(rect), QWidget::DrawChildren);
            m_look = shown;
        },
        frame);
    m_breath->show();
    m_staleBelowBreath = false;
}

void CompactLeading::dropBreath(bool repaintBelow)
{
    if (!m_breath || !m_breath->isVisible())
        return;
    // Repainted while the window still covers it, so the panel never shows an older picture.
    if (repaintBelow && m_staleBelowBreath && isVisible())
        repaint();
    m_staleBelowBreath = false;
    m_breath->hide();
}

double CompactLeading::figureScale() const
{
    // Grows with the text, as far as the bar's height leaves room for the ghost.
    const double room = std::max(height() - 2.0, 1.0) / (PixelGhost::kRows * kGhostPixel);
    return std::clamp(CVFont::contentScaleFactor(), 1.0, std::max(room, 1.0));
}

double CompactLeading::ghostPixel() const
{
    return kGhostPixel * figureScale();
}

QRectF CompactLeading::figureRect() const
{
    const QRectF box = contentRect();
    QSizeF figure(kMarkSize * figureScale(), kMarkSize * figureScale());
    if (m_style == CVInterfaceStyle::classic)
        figure = PixelGhost{m_look.mood, ghostPixel(), m_sweat}.size();
    const double total = figure.width() + kSpacing + kDot;
    // Lifted with the rest of the content, but never past the bar's top edge.
    const double top =
        std::clamp(box.center().y() - figure.height() / 2.0, 0.0, std::max(height() - figure.height(), 0.0));
    return QRectF(QPointF(box.center().x() - total / 2.0, top), figure);
}

void CompactLeading::hideEvent(QHideEvent* event)
{
    CompactSide::hideEvent(event);
    dropBreath(false);
}

void CompactLeading::moveEvent(QMoveEvent* event)
{
    CompactSide::moveEvent(event);
    dropBreath(true);
}

void CompactLeading::resizeEvent(QResizeEvent* event)
{
    CompactSide::resizeEvent(event);
    dropBreath(true);
}

bool CompactLeading::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Resize)
        dropBreath(true);
    return CompactSide::eventFilter(watched, event);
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
    if (breathFrame()) {
        // Only the breath turns, at the next whole breath: nothing to look through.
        steps = static_cast<int>((current / LeadingLook::kBreathTicks + 1) * LeadingLook::kBreathTicks - current);
    } else {
        for (; steps < kLookAheadSteps; ++steps) {
            // Just inside the step, clear of rounding at its edge.
            const double at = (static_cast<double>(current + steps) + 0.01) * step;
            if (drawnAt(at) != m_drawn)
                break;
        }
    }
    const double wake = (static_cast<double>(current + steps) + 0.01) * step - m_spriteTime;
    m_timer->start(std::max(1, static_cast<int>(std::ceil(wake * 1000.0))));
}

void CompactLeading::paintEvent(QPaintEvent*)
{
    m_staleBelowBreath = false;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = contentRect();
    const PixelGhost ghost{m_look.mood, ghostPixel(), m_sweat};
    const bool classic = m_style == CVInterfaceStyle::classic;
    const QRectF figureBox = figureRect();
    const QSizeF figure = figureBox.size();
    const double left = figureBox.left();
    const double top = figureBox.top();
    if (classic) {
        painter.save();
        painter.setOpacity(m_look.opacity);
        ghost.paint(painter, QPointF(left + m_look.dx, top + m_look.dy), m_spriteTime, m_reduceMotion);
        painter.restore();
    } else {
        InterfaceStyleMark mark{m_style, figure.width(), m_attention, m_attention || m_anyRunning};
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
