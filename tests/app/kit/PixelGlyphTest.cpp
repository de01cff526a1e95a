/*
 * PixelGlyph draws rows of characters as square cells of one colour, centred in a given rectangle;
 * cellSize snaps the requested size to half points and size() is the frame that paint fills.
 */
#include "app/kit/PixelGlyph.h"

#include "KitTestSupport.h"
#include "app/kit/KitCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace corvelle;
using namespace corvelle::testing;

TEST(PixelGlyph, CellSizeRoundsToHalfPoints)
{
    struct Case
    {
        double px;
        double cell;
    } cases[] = {{1.6, 1.5}, {1.7, 1.5}, {1.75, 2}, {0.2, 0.5}, {0, 0.5}, {-3, 0.5}, {2, 2}};
    // Rounds to the nearest half point with halves up (1.75 → 2) and never goes under 0.5, even
    // for zero or negative sizes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.px);
        EXPECT_DOUBLE_EQ(PixelGlyph::cellSize(c.px), c.cell);
    }
    const PixelGlyph square{{"ooooo", "o...o", "o...o", "o...o", "ooooo"}, Qt::white, 2};
    EXPECT_EQ(square.size(), QSizeF(10, 10));
}

TEST(PixelGlyph, DrawsOnlyFilledCellsInsideTheFrame)
{
    // The second row is shorter (its missing cell stays empty); the third is longer than the
    // first, and its extra cell falls outside the frame.
    const PixelGlyph glyph{{"ox.", "o", "..oo"}, QColor(0, 255, 0), 4};
    // Width follows the first row, 3 cells × 4 = 12; only "o" fills a cell, and "x" stays empty
    // like ".".
    ASSERT_EQ(glyph.size(), QSizeF(12, 12));
    QImage image = KitCanvas::image(QSize(20, 12), 1);
    {
        QPainter painter(&image);
        // Centred in a wider rectangle: the frame starts at x = 4.
        glyph.paint(painter, QRectF(0, 0, 20, 12));
    }
    const auto filled = [&](int column, int row) {
        // The 12-wide frame centred in 20 starts at (20 − 12) / 2 = 4, and +2 hits the middle of a
        // 4-pixel cell.
        return image.pixelColor(4 + column * 4 + 2, row * 4 + 2).alpha() != 0;
    };
    const bool expected[3][4] = {{true, false, false, false}, {true, false, false, false}, {false, false, true, false}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
            EXPECT_EQ(filled(column, row), expected[row][column]);
        }
    }
    // Three filled cells of 4 × 4 = 16 pixels; the fourth "o" of the last row lies outside the
    // frame and is not drawn.
    EXPECT_EQ(inkedPixels(image), 3 * 16);
}

TEST(PixelGlyph, EmptyGridDrawsNothing)
{
    const PixelGlyph glyph{{}, Qt::white, 2};
    EXPECT_TRUE(glyph.size().isEmpty());
    QImage image = KitCanvas::image(QSize(10, 10), 1);
    {
        QPainter painter(&image);
        glyph.paint(painter, QRectF(0, 0, 10, 10));
    }
    EXPECT_EQ(inkedPixels(image), 0);
}
