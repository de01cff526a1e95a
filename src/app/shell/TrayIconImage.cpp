#include "app/shell/TrayIconImage.h"

#include "app/kit/CVColor.h"
#include "app/kit/FontSpec.h"
#include "app/shell/StatusMenu.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvelle::TrayIconImage
{

namespace
{

// Badge sizes in points of the 18-point square: big enough to read at a tray's 22 pixels.
constexpr double kBadgeHeight = 11;
constexpr double kBadgeFont = 9.5;
constexpr double kSignSide = 10;
// Room beside the digits inside the capsule.
constexpr double kBadgePad = 3;
// A saturated red: white digits on the panel's pale deny colour do not read at tray size.
const QColor kBadgeFill(214, 40, 40);

void paintCount(QPainter& painter, const QString& count)
{
    const Badge badge = badgeFor(count);
    const QFont font = FontSpec{badge.fontSize, QFont::Bold, FontDesign::standard}.toQFont();
    QPainterPath path;
    path.addRoundedRect(badge.box, kBadgeHeight / 2, kBadgeHeight / 2);
    // A dark ring keeps the badge apart from the ghost and from a light tray.
    painter.setPen(QPen(QColor(20, 20, 22), 0.8));
    painter.setBrush(kBadgeFill);
    painter.drawPath(path);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge.box, Qt::AlignCenter, count);
}

void paintSign(QPainter& painter, const QRectF& box)
{
    // Drawn for a 10-point box and scaled to the one it is given.
    const double k = box.width() / kSignSide;
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top() + 0.3 * k);
    triangle.lineTo(box.right() - 0.2 * k, box.bottom() - 0.4 * k);
    triangle.lineTo(box.left() + 0.2 * k, box.bottom() - 0.4 * k);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(20, 20, 22), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(CVColor::amber());
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 22));
    const double x = box.center().x();
    painter.drawRoundedRect(QRectF(x - 0.6 * k, box.top() + 3 * k, 1.2 * k, 3.2 * k), 0.5 * k, 0.5 * k);
    painter.drawEllipse(QPointF(x, box.bottom() - 1.9 * k), 0.65 * k, 0.65 * k);
}

} // namespace

Badge badgeFor(const QString& count)
{
    // A long count ("99+") gets a smaller font rather than a badge wider than the icon, which the
    // tray would cut at the icon's left edge.
    const auto advance = [&](double size) {
        return QFontMetricsF(FontSpec{size, QFont::Bold, FontDesign::standard}.toQFont()).horizontalAdvance(count);
    };
    double size = kBadgeFont;
    const double room = kSide - kBadgePad;
    if (const double wide = advance(size); wide > room)
        size = std::floor(size * room / wide * 2) / 2;
    while (size > 5 && advance(size) > room)
        size -= 0.5;
    const double width = std::min<double>(kSide, std::max(kBadgeHeight, advance(size) + kBadgePad));
    return Badge{QRectF(kSide - width, kSide - kBadgeHeight, width, kBadgeHeight), size};
}

QRectF signBox(const std::optional<Badge>& badge)
{
    // Above the badge and its ring (0.4 points outside its box), however little room that leaves.
    const double side = badge ? std::min(kSignSide, badge->box.top() - 0.5) : kSignSide;
    return QRectF(kSide - side, 0, side, side);
}

QImage render(const QImage& icon, std::size_t pending, bool escalated)
{
    QImage image = icon;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString count = StatusMenu::iconCount(pending);
    if (!count.isEmpty())
        paintCount(painter, count);
    if (escalated)
        paintSign(painter, signBox(count.isEmpty() ? std::nullopt : std::optional<Badge>(badgeFor(count))));
    return image;
}

} // namespace corvelle::TrayIconImage
