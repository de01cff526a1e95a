#include "app/views/DecisionLook.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/PlainText.h"
#include "app/kit/ReduceMotion.h"
#include "app/views/PlainTextButton.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace corvelle::DecisionLook
{

namespace
{

/// How much more than its own paint a control's faint fill counts for where the veil lies: a
/// tinted button's body is a few percent opaque, and the veil must dim it as it dims the letters.
constexpr double kCoverageGain = 4.0;
/// The refusal's light lies fully on anything the control paints, however faint: a field's row
/// is barely tinted, and the light must be seen there.
constexpr double kLightGain = 32.0;
/// A frame of the sweep and of the refusal's light.
constexpr int kFrameMilliseconds = 16;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// The corners of the controls that decide: a wide button's, a palette row's, and the rest
/// (option rows, a field's row) rounded at 7 but never beyond a capsule.
double cornerRadius(const QWidget& control)
{
    if (control.inherits("corvelle::WideButton"))
        return 13;
    if (control.objectName() == QLatin1String("approveAllRow"))
        return 8;
    return std::min(7.0, control.height() / 2.0);
}

/// Where the control paints, in its own coordinates: a text button ("Approve all 3", "Send")
/// paints only its letters, which lie on the card's or the panel's own background, so its veil
/// takes their outline and no box shows round them; any other control, its rounded body.
QPainterPath controlOutline(const QWidget& control)
{
    if (const auto* text = dynamic_cast<const PlainTextButton*>(&control))
        return text->letters();
    const double radius = cornerRadius(control);
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(control.size())), radius, radius);
    return path;
}

/// The control's own shape, as a picture of its size: its outline, opaque.
QImage controlShape(const QWidget& control, qreal ratio)
{
    QImage shape(control.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(controlOutline(control), Qt::black);
    return shape;
}

/// Laid over a control: while it waits, the surface over its paint (40 % of it shows, filling
/// towards live as the wait runs out); after a refused press, a brief light. Not an effect: the
/// card's entrance fade is one, and Qt does not draw an effect inside another (the control went
/// blank for the fade and the log filled with "Painter not active"). It takes the control's
/// shape (its rounded body, or a text button's letters), so no square corner shows on a tinted
/// card and no box round a text button's words; it ticks only while its look changes. (Not a picture of the control:
/// rendering one sends it the move and resize events still pending, in the middle of the card's layout.)
class Veil final : public QWidget
{
public:
    explicit Veil(QWidget* over)
        : QWidget(over)
        , m_timer(new QTimer(this))
    {
        setObjectName(QStringLiteral("waitingVeil"));
        // Laid over the control on purpose.
        LayoutIntent::mark(this, LayoutIntent::kOverlaps);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(over->rect());
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
        over->installEventFilter(this);
        raise();
    }

    bool waiting() const
    {
        return m_waiting;
    }
    int refusals() const
    {
        return m_refusals;
    }

    void setWaiting(bool waiting, std::optional<Wait> wait, const std::function<double()>& clock)
    {
        m_waiting = waiting;
        setWait(wait, clock);
    }
    void setWait(std::optional<Wait> wait, const std::function<double()>& clock)
    {
        m_wait = wait;
        m_clock = clock ? clock : std::function<double()>(steadySeconds);
        m_waitSetAt = m_clock();
        m_shown.reset();
        tick();
    }
    void refuse()
    {
        m_refusedAt = steadySeconds();
        ++m_refusals;
        tick();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise();
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        const WaitLook look = waitLook(m_waiting, waitNow(), sinceRefused(), ReduceMotion::enabled());
        if (isEmpty(look) || width() <= 0 || height() <= 0)
            return;
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0),
                          veilImage(controlShape(*parentWidget(), devicePixelRatioF()),
                                    look,
                                    CVInterfaceStyle::current().surface(),
                                    CVInterfaceStyle::current().text()));
    }

private:
    std::optional<Wait> waitNow() const
    {
        if (!m_wait)
            return std::nullopt;
        Wait wait = *m_wait;
        wait.stood += m_clock() - m_waitSetAt;
        return wait;
    }
    std::optional<double> sinceRefused() const
    {
        if (!m_refusedAt)
            return std::nullopt;
        return steadySeconds() - *m_refusedAt;
    }

    void tick()
    {
        const bool reduceMotion = ReduceMotion::enabled();
        const WaitLook look = waitLook(m_waiting, waitNow(), sinceRefused(), reduceMotion);
        const bool same = m_shown == look;
        m_shown = look;
        if (!same)
            update();
        auto next = waitLookChangesIn(m_waiting, waitNow(), sinceRefused(), reduceMotion);
        // A clock that stands still (a preview's, a test's) moves nothing: sleep until told.
        if (same && next && *next <= 0)
            next.reset();
        if (next) {
            m_timer->start(std::max(kFrameMilliseconds, int(std::ceil(*next * 1000))));
            return;
        }
        // Nothing changes any more: the veil sleeps, or goes once it has nothing to show.
        m_timer->stop();
        if (!m_waiting) {
            hide();
            deleteLater();
        }
    }

    QTimer* m_timer;
    bool m_waiting = false;
    std::optional<Wait> m_wait;
    std::function<double()> m_clock = steadySeconds;
    /// The look last drawn, to tell a frame that changes nothing.
    std::optional<WaitLook> m_shown;
    double m_waitSetAt = 0;
    std::optional<double> m_refusedAt;
    int m_refusals = 0;
};

Veil* veilOf(const QWidget* widget)
{
    return widget->findChild<Veil*>(QStringLiteral("waitingVeil"), Qt::FindDirectChildrenOnly);
}

double progressOf(const Wait& wait)
{
    if (wait.length <= 0)
        return 1;
    return std::clamp(wait.stood / wait.length, 0.0, 1.0);
}

} // namespace

WaitLook waitLook(bool waiting, std::optional<Wait> wait, std::optional<double> sinceRefused, bool reduceMotion)
{
    WaitLook look;
    if (waiting) {
        look.restVeil = 1.0 - kWaitingOpacity;
        look.sweptVeil = 1.0 - kSweptOpacity;
        if (wait && !reduceMotion)
            look.swept = progressOf(*wait);
    }
    if (sinceRefused && *sinceRefused >= 0 && *sinceRefused < kRefusedSeconds)
        look.flash = reduceMotion ? 1.0 : 1.0 - *sinceRefused / kRefusedSeconds;
    return look;
}

std::optional<double>
waitLookChangesIn(bool waiting, std::optional<Wait> wait, std::optional<double> sinceRefused, bool reduceMotion)
{
    std::optional<double> next;
    if (sinceRefused && *sinceRefused >= 0 && *sinceRefused < kRefusedSeconds)
        next = reduceMotion ? kRefusedSeconds - *sinceRefused : 0.0;
    if (waiting && wait && !reduceMotion && progressOf(*wait) < 1)
        next = 0.0;
    return next;
}

bool isEmpty(const WaitLook& look)
{
    return look.restVeil <= 0 && look.sweptVeil <= 0 && look.flash <= 0;
}

QImage veilImage(const QImage& ink, const WaitLook& look, QColor surface, QColor light)
{
    const QImage source = ink.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage veil(source.size(), QImage::Format_ARGB32_Premultiplied);
    veil.setDevicePixelRatio(source.devicePixelRatio());
    veil.fill(Qt::transparent);
    if (source.isNull() || isEmpty(look))
        return veil;
    // Where the sweep stands, in device pixels: the columns left of it have been passed.
    const double sweptColumns = look.swept * source.width();
    const double lightAlpha = std::clamp(look.flash, 0.0, 1.0) * kRefusedTint;
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(veil.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const double paint = qAlpha(in[x]) / 255.0;
            if (paint <= 0)
                continue;
            // A column counts as passed once the sweep has crossed its middle.
            const double veilAlpha =
                std::min(1.0, paint * kCoverageGain) * ((x + 0.5 < sweptColumns) ? look.sweptVeil : look.restVeil);
            const double lit = std::min(1.0, paint * kLightGain) * lightAlpha;
            // The light lies over the veil; premultiplied.
            const double alpha = veilAlpha * (1 - lit) + lit;
            const auto channel = [&](int veilChannel, int lightChannel) {
                const double value = veilChannel * veilAlpha * (1 - lit) + lightChannel * lit;
                return int(std::lround(std::clamp(value, 0.0, 255.0)));
            };
            out[x] = qRgba(channel(surface.red(), light.red()),
                           channel(surface.green(), light.green()),
                           channel(surface.blue(), light.blue()),
                           int(std::lround(std::clamp(alpha * 255, 0.0, 255.0))));
        }
    }
    return veil;
}

void styleField(QLineEdit* field)
{
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, CVInterfaceStyle::current().text());
    palette.setColor(QPalette::PlaceholderText, textAt(0.35));
    // Faint while it takes nothing (an answer is on its way).
    palette.setColor(QPalette::Disabled, QPalette::Text, textAt(0.35));
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, textAt(0.15));
    field->setPalette(palette);
    field->setAutoFillBackground(false);
    field->setStyleSheet(QString());
}

void dim(QWidget* widget, bool dimmed, std::optional<Wait> wait, const std::function<double()>& clock)
{
    Veil* veil = veilOf(widget);
    if (!dimmed) {
        delete veil;
        return;
    }
    if (!veil) {
        veil = new Veil(widget);
        veil->show();
    }
    veil->setWaiting(true, wait, clock);
}

void setWait(QWidget* widget, std::optional<Wait> wait, const std::function<double()>& clock)
{
    if (Veil* veil = veilOf(widget); veil && veil->waiting())
        veil->setWait(wait, clock);
}

bool dimmed(const QWidget* widget)
{
    const Veil* veil = veilOf(widget);
    return veil && veil->waiting();
}

void refused(QWidget* widget)
{
    if (!widget || !widget->isVisible())
        return;
    Veil* veil = veilOf(widget);
    if (!veil) {
        veil = new Veil(widget);
        veil->show();
    }
    veil->refuse();
}

int refusalsShown(const QWidget* widget)
{
    const Veil* veil = veilOf(widget);
    return veil ? veil->refusals() : 0;
}

} // namespace corvelle::DecisionLook
