/*
 * Tests the path-data parser that turns SVG-style commands into Qt painter paths, and the table of
 * five brand marks defined in a unit square. It also tests BrandMarkShape, which stretches a
 * unit-square path into a rectangle, and the OpenAI rosette shape. `contours` counts the subpaths
 * of a path by its move-to elements, which the mark tests compare against each shape's known
 * pieces.
 */
#include "app/kit/BrandMarkShape.h"
#include "app/kit/BrandPaths.h"
#include "app/kit/OpenAILogoShape.h"
#include "app/kit/PathData.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

int contours(const QPainterPath& path)
{
    int count = 0;
    for (int i = 0; i < path.elementCount(); ++i) {
        // Each move-to starts a new subpath.
        if (path.elementAt(i).isMoveTo())
            ++count;
    }
    return count;
}

} // namespace

TEST(PathData, ReadsCommandsAbsoluteAndRelative)
{
    struct Case
    {
        const char* name;
        const char* data;
        QRectF bounds;
        QPointF inside;
        QPointF outside;
    } cases[] = {
        {"lines", "M0 0 L1 0 L1 1 L0 1 Z", {0, 0, 1, 1}, {0.5, 0.5}, {1.5, 0.5}},
        {"relative lines", "m1 1 l2 0 l0 2 l-2 0 z", {1, 1, 2, 2}, {2, 2}, {0.5, 2}},
        {"horizontal and vertical", "M0 0 H4 V2 H0 Z", {0, 0, 4, 2}, {3.5, 1.5}, {4.5, 1}},
        {"relative horizontal and vertical", "M1 1 h3 v1 h-3 z", {1, 1, 3, 1}, {3.9, 1.9}, {0.9, 1.5}},
        {"repeated pairs after a move are lines", "M0,0 2,0 2,2 0,2 Z", {0, 0, 2, 2}, {1, 1}, {3, 1}},
        {"repeated pairs of a line", "M0 0 L2 0 2 2 0 2 Z", {0, 0, 2, 2}, {1.9, 1.9}, {-1, 1}},
        {"cubic curve", "M0 0 C0 1 1 1 1 0 Z", {0, 0, 1, 0.75}, {0.5, 0.5}, {0.5, 0.9}},
        {"relative cubic after a move", "M2 2 c0 1 1 1 1 0 z", {2, 2, 1, 0.75}, {2.5, 2.5}, {2.5, 2.9}},
        {"smooth cubic mirrors the last control",
         "M0 0 C0 1 1 1 1 0 S2 -1 2 0 Z",
         {0, -0.75, 2, 1.5},
         {0.5, 0.5},
         {1.5, 0.5}},
        {"quadratic", "M0 0 Q0.5 2 1 0 Z", {0, 0, 1, 1}, {0.5, 0.5}, {0.5, 1.5}},
        {"numbers without separators", "M0-1L1-1L1.5.5Z", {0, -1, 1.5, 1.5}, {1, -0.5}, {0, 0}},
        {"exponents", "M0 0 L1e1 0 L1e1 1E1 Z", {0, 0, 10, 10}, {9, 1}, {1, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = PathData::parse(QString::fromLatin1(c.data));
        ASSERT_TRUE(path.has_value());
        // Every parsed path uses the winding fill rule.
        EXPECT_EQ(path->fillRule(), Qt::WindingFill);
        // Worked example for the cubic case: y(t) = 3t(1 − t) peaks at 0.75 when t = 0.5. For the
        // quadratic, 2t(1 − t)·2 peaks at 1. For the smooth cubic, the mirrored control (1, −1)
        // gives the top at −0.75.
        const QRectF bounds = path->boundingRect();
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 1e-6);
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 1e-6);
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 1e-6);
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 1e-6);
        // Each case has one point that must be filled and one that must not, checking shape as
        // well as bounds. In "M0-1L1-1L1.5.5Z" a sign or a second '.' starts a new number, so
        // "1.5.5" reads as 1.5 and 0.5.
        EXPECT_TRUE(path->contains(c.inside));
        EXPECT_FALSE(path->contains(c.outside));
    }
}

TEST(PathData, RefusesMalformedData)
{
    const char* cases[] = {
        "L1 1",                // a line with no start
        "M0",                  // half a point
        "M0 0 L1",             // half a point
        "M0 0 X1 1",           // unknown command
        "Z",                   // closing nothing
        "M0 0 C1 1 2 2",       // a curve missing its end
        "1 2",                 // numbers with no command
        "M0 0 L1e 2",          // an exponent without digits
        "M0 0 L. 1",           // a number without digits
        "M0 0 A1 1 0 0 1 2 2", // arcs are not part of the marks' vocabulary
    };
    for (const char* data : cases) {
        SCOPED_TRACE(data);
        // Each malformed string gives none rather than a partial path.
        EXPECT_FALSE(PathData::parse(QString::fromLatin1(data)).has_value());
    }
    // Whitespace alone is not an error: it parses to an empty path.
    const auto empty = PathData::parse(u"  ");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(BrandPaths, FiveMarksByExactId)
{
    const auto& all = BrandPaths::all();
    std::vector<QString> ids;
    for (const auto& [id, path] : all)
        ids.push_back(id);
    // The ids come back in alphabetical key order.
    EXPECT_EQ(ids, (std::vector<QString>{"cursor", "gemini", "kimi", "opencode", "qwen"}));
    for (const char* absent : {"codex", "claude", "Gemini", "gemini ", "", "droid"}) {
        SCOPED_TRACE(absent);
        EXPECT_EQ(BrandPaths::find(QString::fromLatin1(absent)), nullptr);
    }
    // `find` returns a pointer into the table itself, not a copy.
    EXPECT_EQ(BrandPaths::find(QStringLiteral("kimi")), &all.at(QStringLiteral("kimi")));
}

TEST(BrandPaths, MarksFillTheirShapesAndLeaveTheirHoles)
{
    struct Case
    {
        const char* name;
        const QPainterPath& path;
        int contours;
        std::vector<QPointF> filled;
        std::vector<QPointF> empty;
    } cases[] = {
        {"gemini",
         *BrandPaths::find(QStringLiteral("gemini")),
         1,
         {{0.5, 0.5}, {0.5, 0.1}, {0.9, 0.5}},
         {{0.2, 0.2}, {0.8, 0.8}, {0.5, 0.02}}},
        {"cursor",
         *BrandPaths::find(QStringLiteral("cursor")),
         2,
         {{0.5, 0.05}, {0.1, 0.5}, {0.5, 0.92}},
         {{0.5, 0.5}, {0.02, 0.1}}},
        {"qwen",
         *BrandPaths::find(QStringLiteral("qwen")),
         3,
         {{0.5, 0.1}, {0.5, 0.5}, {0.2, 0.5}},
         {{0.5, 0.32}, {0.36, 0.6}, {0.02, 0.02}}},
        {"kimi",
         *BrandPaths::find(QStringLiteral("kimi")),
         5,
         {{0.24, 0.5}, {0.74, 0.86}, {0.62, 0.2}, {0.86, 0.13}},
         {{0.5, 0.8}, {0.9, 0.5}}},
        {"opencode",
         *BrandPaths::find(QStringLiteral("opencode")),
         2,
         {{0.25, 0.5}, {0.5, 0.15}},
         {{0.5, 0.5}, {0.05, 0.5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contours(c.path), c.contours);
        EXPECT_EQ(c.path.fillRule(), Qt::WindingFill);
        const QRectF bounds = c.path.boundingRect();
        // Each mark stays in the unit square, with up to 0.006 of slack on the right and bottom.
        EXPECT_GE(bounds.left(), -0.001);
        EXPECT_GE(bounds.top(), -0.001);
        EXPECT_LE(bounds.right(), 1.006);
        EXPECT_LE(bounds.bottom(), 1.006);
        for (const QPointF& point : c.filled)
            EXPECT_TRUE(c.path.contains(point)) << point.x() << ", " << point.y();
        for (const QPointF& point : c.empty)
            EXPECT_FALSE(c.path.contains(point)) << point.x() << ", " << point.y();
    }
}

TEST(BrandMarkShape, PlacesTheUnitSquareInTheRectangle)
{
    const auto unit = PathData::parse(u"M0.5 0.5 L1 0.5 L1 1 Z M0 0 L0.1 0 L0 0.1 Z");
    ASSERT_TRUE(unit.has_value());
    const QPainterPath placed = BrandMarkShape{*unit}.path(QRectF(10, 20, 40, 40));
    // Element 0 is (0.5, 0.5) mapped to (10 + 0.5 × 40, 20 + 0.5 × 40) = (30, 40). The first
    // triangle takes elements 0 to 3 (move, two lines, and the closing line), so element 4 is the
    // second move-to, (0, 0) mapped to (10, 20).
    EXPECT_EQ(QPointF(placed.elementAt(0)), QPointF(30, 40));
    EXPECT_EQ(QPointF(placed.elementAt(4)), QPointF(10, 20));
    EXPECT_EQ(placed.fillRule(), Qt::WindingFill);

    // In a 40 × 20 rectangle the mark keeps its width and has half its height.
    const QRectF square =
        BrandMarkShape{*BrandPaths::find(QStringLiteral("opencode"))}.path(QRectF(0, 0, 40, 40)).boundingRect();
    const QRectF squashed =
        BrandMarkShape{*BrandPaths::find(QStringLiteral("opencode"))}.path(QRectF(0, 0, 40, 20)).boundingRect();
    // Width and height are scaled independently, so halving the height halves the vertical extent
    // and offset and leaves the width alone.
    EXPECT_NEAR(squashed.width(), square.width(), 1e-9);
    EXPECT_NEAR(squashed.height(), square.height() / 2, 1e-9);
    EXPECT_NEAR(squashed.top(), square.top() / 2, 1e-9);

    // The frame in a 60-point square: the outer rectangle from about (10, 5) to (50, 55) is
    // filled except the inner one from about (20, 15) to (40, 45).
    const QPainterPath frame = BrandMarkShape{*BrandPaths::find(QStringLiteral("opencode"))}.path(QRectF(0, 0, 60, 60));
    EXPECT_NEAR(frame.boundingRect().left(), 10, 0.01);
    EXPECT_NEAR(frame.boundingRect().top(), 5, 0.01);
    EXPECT_NEAR(frame.boundingRect().right(), 50, 0.01);
    EXPECT_NEAR(frame.boundingRect().bottom(), 55, 0.01);
    for (const QPointF point : {QPointF(12, 30), QPointF(48, 30), QPointF(30, 7), QPointF(30, 53)})
        EXPECT_TRUE(frame.contains(point)) << point.x() << ", " << point.y();
    // (8, 30) lies left of the frame's outer edge at 10; the other three points lie in the inner
    // hole.
    for (const QPointF point : {QPointF(30, 30), QPointF(21, 16), QPointF(39, 44), QPointF(8, 30)})
        EXPECT_FALSE(frame.contains(point)) << point.x() << ", " << point.y();
}

TEST(OpenAILogoShape, RosetteWithHexagonalHoleAndSixSlits)
{
    const QPainterPath unit = OpenAILogoShape{}.path(QRectF(0, 0, 1, 1));
    // Eight contours: the rosette, its hexagonal hole and six slits.
    EXPECT_EQ(contours(unit), 8);
    EXPECT_EQ(unit.fillRule(), Qt::WindingFill);
    const QRectF bounds = unit.boundingRect();
    EXPECT_NEAR(bounds.left(), 0.0, 0.02);
    EXPECT_NEAR(bounds.right(), 1.0, 0.02);
    // y = 0.4955 is the centre line through the hole and the right-hand slit.
    EXPECT_FALSE(unit.contains(QPointF(0.5, 0.4955))) << "the hexagonal hole";
    EXPECT_FALSE(unit.contains(QPointF(0.8, 0.4955))) << "the slit of the right-hand lobe";
    EXPECT_TRUE(unit.contains(QPointF(0.8, 0.44))) << "beside the slit";
    EXPECT_TRUE(unit.contains(QPointF(0.5 + 0.16, 0.4955 + 0.06))) << "between hole and lobes";
    EXPECT_FALSE(unit.contains(QPointF(0.02, 0.02)));

    const QPainterPath placed = OpenAILogoShape{}.path(QRectF(10, 20, 40, 40));
    // The placed bounds are the unit bounds scaled by 40 and moved by (10, 20).
    EXPECT_NEAR(placed.boundingRect().left(), 10 + bounds.left() * 40, 1e-6);
    EXPECT_NEAR(placed.boundingRect().bottom(), 20 + bounds.bottom() * 40, 1e-6);
}
