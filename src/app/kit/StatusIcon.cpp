/*
 * Renders the status-item ghost onto a kPoints-square canvas at kScale and centres it there.
 * still() is the frame at time zero with reduce motion on.
 */
#include "app/kit/StatusIcon.h"

#include "app/kit/KitCanvas.h"
#include "app/kit/PixelGhost.h"

#include <QPainter>

namespace corvelle::StatusIcon
{

QImage image(double t, bool reduceMotion)
{
    const PixelGhost ghost{PixelGhost::Mood::working, 1.5, false};
    QImage canvas = KitCanvas::image(QSize(kPoints, kPoints), kScale);
    QPainter painter(&canvas);
    const QSizeF size = ghost.size();
    ghost.paint(painter, QPointF((kPoints - size.width()) / 2, (kPoints - size.height()) / 2), t, reduceMotion);
    return canvas;
}

QImage still()
{
    return image(0, true);
}

} // namespace corvelle::StatusIcon
