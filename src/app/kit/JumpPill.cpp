/*
 * A fixed-size pill button that paints the word "Jump" and an arrow symbol, and hands its stored
 * JumpRequest to the shared TerminalJumper when clicked. sizeHint and paintContent measure the
 * same font, label, spacing and arrow box, so the content is centred in the width the hint asks
 * for. The minimum size equals that hint.
 */
#include "app/kit/JumpPill.h"

#include "app/kit/CVFont.h"
#include "app/kit/ControlLook.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{
constexpr double kPadX = 8.0;
constexpr double kSpacing = 3.0;
constexpr double kMinHeight = 28.0;
// Names the action, not a key: the jump key is the user's to choose (Settings › Shortcuts).
const QString kLabel = QStringLiteral("Jump");
const QString kArrow = QStringLiteral("arrow.up.forward");

// The arrow's point size is taken from CVFont::uiSpec rather than used as a raw 8, so it changes
// with whatever that spec returns.
double arrowSize()
{
    return CVFont::uiSpec(8, QFont::Bold).size;
}
} // namespace

JumpPill::JumpPill(JumpRequest request, QWidget* parent)
    : PressFeedbackButton(parent)
    , m_request(std::move(request))
{
    setAccessibleName(QStringLiteral("Jump to the agent's terminal tab"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button connects its own click signal to jump(), so no caller has to wire it.
    connect(this, &QAbstractButton::clicked, this, &JumpPill::jump);
}

const JumpRequest& JumpPill::request() const
{
    return m_request;
}

void JumpPill::jump()
{
    if (m_request.host)
        return;
    // shared() may return null; the click is then ignored.
    if (TerminalJumper* jumper = TerminalJumper::shared())
        jumper->jump(m_request);
}

QSize JumpPill::sizeHint() const
{
    const QFontMetricsF metrics(ControlLook::jumpPillFont(9.5));
    const double width =
        kPadX + metrics.horizontalAdvance(kLabel) + kSpacing + SymbolIcon::boxSide(arrowSize()) + kPadX;
    // The height never drops below 28, even for a small font. Both sides are rounded up so
    // fractional text advances are not clipped; for example, a width of 60.3 becomes 61.
    return {int(std::ceil(width)), int(std::ceil(std::max(kMinHeight, metrics.height())))};
}

QSize JumpPill::minimumSizeHint() const
{
    return sizeHint();
}

void JumpPill::paintBackground(QPainter& painter)
{
    Shapes::fillRoundedRect(painter, rect(), 6, ControlLook::jumpPillFill());
}

void JumpPill::paintContent(QPainter& painter)
{
    const QFont font = ControlLook::jumpPillFont(9.5);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(kLabel);
    const double side = SymbolIcon::boxSide(arrowSize());
    // Centres the label, gap and arrow as one group. With a width of 61 and a group of 45, left is
    // 8. This matches sizeHint's layout when the widget gets its hinted size.
    const double left = (width() - (textWidth + kSpacing + side)) / 2.0;
    painter.setFont(font);
    painter.setPen(ControlLook::jumpPillInk());
    painter.drawText(QRectF(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, kLabel);
    SymbolIcon::paint(painter,
                      QRectF(left + textWidth + kSpacing, (height() - side) / 2.0, side, side),
                      kArrow,
                      arrowSize(),
                      ControlLook::jumpPillInk());
}

} // namespace corvelle
