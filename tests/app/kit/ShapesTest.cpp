/*
 * Tests the path builders for rounded rectangles and capsules, and the painters that stroke them
 * inside their edge. Geometry is checked through each QPainterPath's bounding box and which points
 * it contains. Strokes are drawn into a KitCanvas image at scale 2, and the test counts the pixels
 * that carry ink. The tests share no state.
 */
#include "app/kit/Shapes.h"

#include "KitTestSupport.h"
#include "app/kit/KitCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace corvelle;
using namespace corvelle::testing;

TEST(Shapes, ContinuousRoundedRectStaysInItsRectangle)
{
    // The cases cover a normal radius, a radius larger than the rectangle, a square, a zero radius
    // and a negative radius, and each must keep the path's bounds on the rectangle.
    struct Case
    {
        const char* name;
        QRectF rect;
        double radius;
    } cases[] = {
        {"card", QRectF(10, 20, 200, 80), 12},
        {"radius too large", QRectF(0, 0, 40, 20), 50},
        {"square", QRectF(0, 0, 30, 30), 6},
        {"no radius", QRectF(0, 0, 30, 10), 0},
        {"negative radius", QRectF(0, 0, 30, 10), -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = Shapes::roundedRect(c.rect, c.radius);
        const QRectF bounds = path.boundingRect();
        EXPECT_NEAR(bounds.left(), c.rect.left(), 1e-9);
        EXPECT_NEAR(bounds.top(), c.rect.top(), 1e-9);
        EXPECT_NEAR(bounds.right(), c.rect.right(), 1e-9);
        EXPECT_NEAR(bounds.bottom(), c.rect.bottom(), 1e-9);
        EXPECT_TRUE(path.contains(c.rect.center()));
        const bool rounded = c.radius > 0;
        // A point half a unit in from a corner falls outside only when the corner is rounded. With
        // a zero or negative radius the path is expected to keep square corners, so the point is
        // inside.
        EXPECT_EQ(path.contains(c.rect.topLeft() + QPointF(0.5, 0.5)), !rounded);
        EXPECT_EQ(path.contains(c.rect.bottomRight() - QPointF(0.5, 0.5)), !rounded);
    }
    // A null rectangle gives an empty path whatever the radius.
    EXPECT_TRUE(Shapes::roundedRect(QRectF(), 5).isEmpty());
}

TEST(Shapes, ContinuousCornersBendEarlierThanCircularOnes)
{
    // A circular corner of radius 10 is straight until 10 from the corner; a continuous one
    // starts bending about 15 from it, and stays flatter further in.
    const QRectF rect(0, 0, 100, 100);
    const QPainterPath continuous = Shapes::roundedRect(rect, 10);
    QPainterPath circular;
    circular.addRoundedRect(rect, 10, 10);
    // For example, (11.5, 0.03) lies on the straight top edge of the circular corner, which only
    // bends from x = 10. The continuous corner is already curving below y = 0.03 there.
    for (const QPointF point : {QPointF(11.5, 0.03), QPointF(8, 0.3), QPointF(0.3, 8)}) {
        SCOPED_TRACE(point.x());
        EXPECT_TRUE(circular.contains(point));
        EXPECT_FALSE(continuous.contains(point));
    }
    EXPECT_TRUE(continuous.contains(QPointF(16, 0.03)));
    // Yet at 45° the corner is as round as a circle.
    EXPECT_TRUE(continuous.contains(QPointF(3.2, 3.2)));
    // On the diagonal, a circle of radius 10 centred at (10, 10) meets the boundary at 10 - 10/√2
    // ≈ 2.93. The continuous edge must fall between 2.6 and 3.2 just as it does.
    EXPECT_FALSE(continuous.contains(QPointF(2.6, 2.6)));
}

TEST(Shapes, CapsuleEndsAreHalfCircles)
{
    // For a 60 by 20 capsule each end is a half circle of radius 10 centred at (10, 10) and (50,
    // 10). So (1.5, 1.5), about 12 from the left centre, is outside, while (0.5, 10) at the tip is
    // inside.
    const QPainterPath pill = Shapes::capsule(QRectF(0, 0, 60, 20));
    EXPECT_TRUE(pill.contains(QPointF(10, 10)));
    EXPECT_TRUE(pill.contains(QPointF(0.5, 10)));
    EXPECT_FALSE(pill.contains(QPointF(1.5, 1.5)));
    EXPECT_TRUE(pill.contains(QPointF(30, 0.5)));
    EXPECT_EQ(pill.boundingRect(), QRectF(0, 0, 60, 20));
}

TEST(Shapes, StrokesStayInsideTheEdge)
{
    for (const double width : {1.0, 3.0, 6.0}) {
        SCOPED_TRACE(width);
        QImage image = KitCanvas::image(QSize(60, 40), 2);
        const QRectF shape(10, 10, 40, 20);
        {
            QPainter painter(&image);
            // Both shapes are stroked into the same image. They share the top edge, so either one
            // straying outside the device rectangle is caught.
            Shapes::strokeRoundedRectInside(painter, shape, 5, width, Qt::white);
            Shapes::strokeCapsuleInside(painter, shape, width, Qt::white);
        }
        int outside = 0;
        int onTheEdge = 0;
        const QRect device(20, 20, 80, 40); // the shape in device pixels
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool inked = qAlpha(image.pixel(x, y)) > 0;
                if (inked && !device.contains(x, y))
                    ++outside;
            }
        }
        // Row 20 is the top edge in device pixels. Columns 40 to 79 lie between the capsule's
        // ends, whose radius of 10 points is 20 device pixels, so only the straight part of the
        // edge is sampled.
        for (int x = 40; x < 80; ++x)
            onTheEdge += qAlpha(image.pixel(x, 20)) > 200;
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(onTheEdge, 40) << "the stroke's outer edge is the shape's edge";
        // The inside beyond the line stays empty.
        EXPECT_EQ(qAlpha(image.pixel(60, 20 + int(width * 2) + 2)), 0);
    }
}
