#pragma once

#include <QImage>

#include <cstddef>

namespace corvelle
{

/// The status item's picture: the working pixel ghost in an 18-point square rendered at four
/// device pixels per point, with the waiting count on a badge in the lower right corner and a
/// warning sign in the upper right while a request is escalated. A tray shows only a picture,
/// so what a menu bar would write beside the icon is drawn into it.
namespace TrayIconImage
{

constexpr int kSide = 18;
constexpr int kScale = 4;

/// A 72 × 72 image.
QImage render(std::size_t pending, bool escalated);

} // namespace TrayIconImage

} // namespace corvelle
