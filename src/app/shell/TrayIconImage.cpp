#include "app/shell/TrayIconImage.h"

#include "app/kit/CVColor.h"
#include "app/kit/FontSpec.h"
#include "app/shell/StatusMenu.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace corvelle::TrayIconImage
{

namespace
{

// Badge sizes in points of the 18-point square: big enough to read at a tray's 22 pixels.
constexpr double kBadgeHeight = 11;
constexpr double kBadgeFont = 9.5;
constexpr double kSignSide = 10;
// A saturated red: white digits on the panel's pale deny colour do not read at tray size.
const QColor kBadgeFill(214, 40, 40);

void paintCount(QPainter& painter, const QString& count)
{
    QFont font = FontSpec{kBadgeFont, QFont::Bold, FontDesign::standard}.toQFont(painter.device()->logicalDpiY());
    const QFontMetricsF metrics(font);
    const double width = std::max(kBadgeHeight, metrics.horizontalAdvance(count) + 3);
    const QRectF badge(kSide - width, kSide - kBadgeHeight, width, kBadgeHeight);
    QPainterPath path;
    path.addRoundedRect(badge, kBadgeHeight / 2, kBadgeHeight / 2);
    // A dark ring keeps the badge apart from the ghost and from a light tray.
    painter.setPen(QPen(QColor(20, 20, 22), 0.8));
    painter.setBrush(kBadgeFill);
    painter.drawPath(path);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, count);
}

void paintSign(QPainter& painter)
{
    const QRectF box(kSide - kSignSide, 0, kSignSide, kSignSide);
    QPainterPath triangle;
    triangle.moveTo(box.center().x(), box.top() + 0.3);
    triangle.lineTo(box.right() - 0.2, box.bottom() - 0.4);
    triangle.lineTo(box.left() + 0.2, box.bottom() - 0.4);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(20, 20, 22), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(CVColor::amber());
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 22));
    const double x = box.center().x();
    painter.drawRoundedRect(QRectF(x - 0.6, box.top() + 3, 1.2, 3.2), 0.5, 0.5);
    painter.drawEllipse(QPointF(x, box.bottom() - 1.9), 0.65, 0.65);
}

} // namespace

QImage render(const QImage& icon, std::size_t pending, bool escalated)
{
    QImage image = icon;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QString count = StatusMenu::iconCount(pending);
    if (!count.isEmpty())
        paintCount(painter, count);
    if (escalated)
        paintSign(painter);
    return image;
}

} // namespace corvelle::TrayIconImage
