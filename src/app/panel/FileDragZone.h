#pragma once

#include <QPointF>
#include <QRect>

namespace corvelle
{

/// Where a file drag opens the panel's tray: close below the top edge of the area the panel hangs
/// from (its screen's work area) and near its centre. Desktop coordinates, y growing downwards.
namespace FileDragZone
{

/// How far below the area's top edge the zone reaches, and how far either side of its centre.
inline constexpr double kDepth = 140.0;
inline constexpr double kHalfWidth = 320.0;

/// True when a drag carrying files has its pointer strictly inside the zone of `area`.
/// A drag without files never opens the tray.
bool opensTray(QPointF pointer, const QRect& area, bool carriesFiles);

} // namespace FileDragZone
} // namespace corvelle
