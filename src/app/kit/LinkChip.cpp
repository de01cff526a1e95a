/*
 * Draws and drives the chip for one link: a pressable capsule holding a 5 by 5 pixel globe, the
 * link's label and an arrow symbol, all in the same ink. A half-second timer runs only while the
 * chip is shown and just repaints it. Each paint picks the globe's frame from the current time, so
 * the blinking follows the clock and not a count of ticks. Enter and leave events set the hover
 * flag, which picks between the two colour sets of `look`. A click opens the URL through the
 * shared opener.
 */
#include "app/kit/LinkChip.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/ControlLook.h"
#include "app/kit/LinkFinder.h"
#include "app/kit/PlainText.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"
#include "core/base/Dates.h"
#include "platform/UrlOpener.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{
constexpr double kPadX = 6.0;
constexpr double kPadY = 2.0;
constexpr double kSpacing = 5.0;
constexpr double kCell = 1.5;
// Five cells of 1.5 pt make the globe 7.5 pt square.
constexpr double kGlobeSide = 5 * kCell;
const QString kArrow = QStringLiteral("arrow.up.forward");

QFont labelFont()
{
    return ControlLook::labelMono(9.5, QFont::Medium).toQFont();
}

double arrowSize()
{
    return CVFont::uiSpec(7, QFont::Bold).size;
}

} // namespace

LinkChip::LinkChip(const QUrl& url, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_url(url)
    , m_label(LinkFinder::label(url))
{
    // The tooltip holds the whole address, since the label shows only a file's or a host's name.
    setToolTip(plainToolTip(url.toString()));
    setAccessibleName(m_label.shown());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_tick.setInterval(500);
    // The 500 ms tick matches the half second in which `globeFrame` changes. `qOverload` picks the
    // no-argument `update` among its overloads.
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { UrlOpener::shared().open(m_url); });
}

const QUrl& LinkChip::url() const
{
    return m_url;
}

const OutsideLine& LinkChip::label() const
{
    return m_label;
}

bool LinkChip::isHovering() const
{
    return m_hovering;
}

int LinkChip::globeFrame(double secondsSince2001)
{
    // Non-finite input would make `floor` and `fmod` give NaN, so it falls back to the first
    // frame.
    if (!std::isfinite(secondsSince2001))
        return 0;
    // `n` counts half seconds: 10.7 s gives n = 21, which is odd, so frame 1; 11.2 s gives 22, so
    // frame 0. `fabs` keeps a negative time at 0 or 1, as `fmod` keeps the sign of its first
    // operand.
    const double n = std::floor(secondsSince2001 * 2.0);
    return std::fmod(std::fabs(n), 2.0) == 1.0 ? 1 : 0;
}

const std::array<const char*, 5>& LinkChip::globeRows(int frame)
{
    static const std::array<const char*, 5> a{".ooo.", "o.o.o", "ooooo", "o.o.o", ".ooo."};
    static const std::array<const char*, 5> b{".ooo.", "o..oo", "ooooo", "o..oo", ".ooo."};
    // Any frame other than 1 shows the first pattern.
    return frame == 1 ? b : a;
}

LinkChip::Look LinkChip::look(bool hovering)
{
    // One ink serves the globe, the label and the arrow; the border is that ink made translucent,
    // stronger when hovered.
    const QColor ink(138, 195, 240);
    return {ink,
            CVColor::withAlpha(QColor(20, 40, 58), hovering ? 1.0 : 0.8),
            CVColor::withAlpha(ink, hovering ? 0.5 : 0.25)};
}

QSize LinkChip::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // The parts outside the label are 6 + 7.5 + 5 + 5 + 6 = 29.5 pt plus the arrow's box; the
    // label adds its full advance.
    const double width =
        kPadX + kGlobeSide + kSpacing + m_label.advance(metrics) + kSpacing + SymbolIcon::boxSide(arrowSize()) + kPadX;
    // The tallest of text, globe and arrow sets the height, plus 2 pt above and below.
    const double height = std::max({metrics.height(), kGlobeSide, SymbolIcon::boxSide(arrowSize())}) + 2 * kPadY;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

QSize LinkChip::minimumSizeHint() const
{
    const QSize full = sizeHint();
    const QFontMetricsF metrics(labelFont());
    // `full.width()` is already rounded up, so this fixed part can exceed the exact sum by under 1
    // px.
    const double fixed = full.width() - m_label.advance(metrics);
    // Room is left for "a…b", the shortest label a middle cut can leave.
    return {int(std::ceil(fixed + metrics.horizontalAdvance(QStringLiteral("a…b")))), full.height()};
}

void LinkChip::paintBackground(QPainter& painter)
{
    const Look colours = look(m_hovering);
    Shapes::fillCapsule(painter, rect(), colours.fill);
    // The 1 pt border is stroked inside the rect, so it stays within the chip's edges.
    Shapes::strokeCapsuleInside(painter, rect(), 1.0, colours.border);
}

void LinkChip::paintContent(QPainter& painter)
{
    const Look colours = look(m_hovering);
    const QRectF box = rect();

    double x = kPadX;
    const double midY = box.height() / 2.0;
    // The current time is converted to the seconds since 2001 that `globeFrame` takes.
    const auto& rows = globeRows(globeFrame(toReferenceDate(nowUnix())));
    painter.save();
    // Antialiasing is off so each cell fills as a hard square; save and restore keep it off only
    // for the globe.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            if (rows[row][column] == 'o')
                painter.fillRect(QRectF(x + column * kCell, midY - kGlobeSide / 2 + row * kCell, kCell, kCell),
                                 colours.ink);
        }
    }
    painter.restore();
    x += kGlobeSide + kSpacing;

    const double arrowSide = SymbolIcon::boxSide(arrowSize());
    // The label gets whatever the arrow and the right padding leave. It is clamped at 0 when the
    // chip is narrower than its fixed parts.
    const double labelWidth = std::max(0.0, box.width() - x - kSpacing - arrowSide - kPadX);
    // A file's or a host's name: drawn marked, in run order, cut in its middle so that its
    // extension stays.
    painter.setFont(labelFont());
    painter.setPen(colours.ink);
    m_label.paint(painter, QRectF(x, 0, labelWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    // Moving past the label's whole box, not its drawn text, pins the arrow just inside the right
    // padding.
    x += labelWidth + kSpacing;

    painter.save();
    // The arrow is drawn at 70% of the current opacity, dimmer than the label.
    painter.setOpacity(painter.opacity() * 0.7);
    SymbolIcon::paint(painter, QRectF(x, midY - arrowSide / 2, arrowSide, arrowSide), kArrow, arrowSize(), colours.ink);
    painter.restore();
}

void LinkChip::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    // The repaint shows the hovered colours at once.
    update();
    PressFeedbackButton::enterEvent(event);
}

void LinkChip::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    PressFeedbackButton::leaveEvent(event);
}

void LinkChip::showEvent(QShowEvent* event)
{
    PressFeedbackButton::showEvent(event);
    // The tick starts only once the chip is shown, and stops again on hide before the base handles
    // it, so a hidden chip never repaints on its own.
    m_tick.start();
}

void LinkChip::hideEvent(QHideEvent* event)
{
    m_tick.stop();
    PressFeedbackButton::hideEvent(event);
}

} // namespace corvelle
