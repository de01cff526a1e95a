#pragma once

#include <QPointF>
#include <QRect>

namespace corvelle
{

/// Where a file drag opens the panel's tray: close below the top edge of the panel's screen
/// and near its centre. Desktop coordinates, y growing downwards.
namespace FileDragZone
{

/// How far below the screen's top edge the zone reaches, and how far either side of its centre.
inline constexpr double kDepth = 140.0;
inline constexpr double kHalfWidth = 320.0;

/// True when a drag carrying files has its pointer strictly inside the zone of `screenFrame`.
/// A drag without files never opens the tray.
bool opensTray(QPointF pointer, const QRect& screenFrame, bool carriesFiles);

} // namespace FileDragZone
} // namespace corvelle
