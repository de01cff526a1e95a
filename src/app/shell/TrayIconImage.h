#pragma once

#include "app/kit/StatusIcon.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstddef>
#include <optional>

namespace corvelle
{

/// The status item's picture: the status icon (`StatusIcon`, the working pixel ghost in an
/// 18-point square at four device pixels per point) with the waiting count on a badge in the
/// lower right corner and a warning sign in the upper right while a request is escalated. A tray
/// shows only a picture, so what a menu bar would write beside the icon is drawn into it.
namespace TrayIconImage
{

constexpr int kSide = StatusIcon::kPoints;

/// Where the count's badge goes in the square, and the point size that fits the count in it
/// whole (a smaller size for a long count, never a badge wider than the icon).
struct Badge
{
    QRectF box;
    double fontSize = 0;
};
Badge badgeFor(const QString& count);

/// Where the warning sign goes: the upper right corner, 10 points square, or above the count's
/// badge when there is one, never over its digits.
QRectF signBox(const std::optional<Badge>& badge);

/// `icon`, a status icon made once, with the count and the sign drawn over it.
QImage render(const QImage& icon, std::size_t pending, bool escalated);

} // namespace TrayIconImage

} // namespace corvelle
