#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace corvelle
{

/// The interface's shapes. Rounded rectangles use continuous corners: the curve starts further
/// along each edge and bends gradually, without the visible kink where a circular arc meets a
/// straight side.
namespace Shapes
{

/// A rounded rectangle with continuous corners of `radius`. A radius too large for the
/// rectangle is reduced so the corners still fit; 0 or less gives a plain rectangle.
QPainterPath roundedRect(const QRectF& rect, double radius);
/// A rectangle whose shorter sides are half circles.
QPainterPath capsule(const QRectF& rect);

/// Fills those shapes with antialiasing.
void fillRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& colour);
void fillCapsule(QPainter& painter, const QRectF& rect, const QColor& colour);

/// Strokes the outline of the shape `rect` describes with a line of `width` that lies wholly
/// inside `rect`, so a border never grows the shape or overlaps its neighbours.
void strokeRoundedRectInside(QPainter& painter, const QRectF& rect, double radius, double width, const QColor& colour);
void strokeCapsuleInside(QPainter& painter, const QRectF& rect, double width, const QColor& colour);

} // namespace Shapes
} // namespace corvelle
