/*
 * Draws a pane's icon tile in three layers in paint order: a soft shadow, then a rounded square
 * filled with a vertical gradient from the pane's tint, then the pane's symbol in white.
 */
#include "app/settings/IconTile.h"

#include "app/kit/SymbolIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvelle
{

namespace
{

// Room below the tile for its shadow.
constexpr int kShadowRoom = 4;

} // namespace

IconTile::IconTile(Pane pane, double size, QWidget* parent)
    : QWidget(parent)
    , m_pane(pane)
    , m_size(size)
{
    // The size is rounded up so a fractional size still fits, and `kShadowRoom` pixels are added
    // below for the shadow.
    const int side = static_cast<int>(std::ceil(size));
    setFixedSize(side, side + kShadowRoom);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = Panes::tint(m_pane);
    const QRectF tile(0, 0, m_size, m_size);
    // The corner radius is 28% of the side, so it scales with the tile.
    const double radius = m_size * 0.28;

    QColor shadow = tint;
    shadow.setAlphaF(0.35f * tint.alphaF());
    QPainterPath shadowPath;
    // The shadow is shifted down 1 pixel, widened half a pixel on each side and made 1.5 pixels
    // taller. Painted first, it shows only around the bottom edge of the tile.
    shadowPath.addRoundedRect(tile.translated(0, 1).adjusted(-0.5, 0, 0.5, 1.5), radius, radius);
    painter.fillPath(shadowPath, shadow);

    QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
    QColor bottom = tint;
    // The bottom of the gradient keeps 62% of the tint's alpha, so the tile fades toward its
    // bottom edge.
    bottom.setAlphaF(0.62f * tint.alphaF());
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, bottom);
    QPainterPath path;
    path.addRoundedRect(tile, radius, radius);
    painter.fillPath(path, gradient);

    // The symbol is drawn at 52% of the tile size, inside the tile's rectangle.
    SymbolIcon::paint(painter, tile, Panes::icon(m_pane), m_size * 0.52, QColor(255, 255, 255));
}

} // namespace corvelle
