/*
 * PixelRingSpinner lights eight ring cells with a bright head and a fading tail: phase picks the
 * head from the instant, opacities gives each cell its alpha, cellSize snaps a cell to whole
 * device pixels, and msUntilNextStep times the next redraw so each moves the head one cell.
 */
#include "app/kit/PixelRingSpinner.h"

#include "app/kit/KitCanvas.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace corvelle;

namespace
{

// Cell `head` gets 1.0 and each later cell in ring order 0.13 less, down to 0.18 for the cell just
// before the head; for head 1, cell 2 is 0.87 and cell 0 is 0.18. Adding 8 before the second
// modulo keeps the index non-negative when i < head.
std::array<double, 8> gradientWithHead(int head)
{
    const double byDistance[] = {1.0, 0.87, 0.74, 0.61, 0.48, 0.35, 0.22, 0.18};
    std::array<double, 8> result{};
    for (int i = 0; i < 8; ++i)
        result[i] = byDistance[((i - head) % 8 + 8) % 8];
    return result;
}

void expectOpacities(const std::array<double, 8>& actual, const std::array<double, 8>& expected)
{
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(actual[i], expected[i], 1e-9);
    }
}

} // namespace

TEST(PixelRingSpinner, RingCellsRunClockwiseFromTheTop)
{
    // The ring spans columns and rows 0 to 6, seven cells, so at a cell of 2 the spinner is 14 ×
    // 14.
    const std::array<QPoint, 8> expected{
        QPoint(2, 0), QPoint(4, 0), QPoint(6, 2), QPoint(6, 4), QPoint(4, 6), QPoint(2, 6), QPoint(0, 4), QPoint(0, 2)};
    EXPECT_EQ(PixelRingSpinner::ringCells(), expected);
}

TEST(PixelRingSpinner, OpacitiesByInstant)
{
    const PixelRingSpinner active{Qt::white, 2, true};
    const PixelRingSpinner inactive{Qt::white, 2, false};
    struct Case
    {
        const char* name;
        const PixelRingSpinner* spinner;
        double t;
        bool reduceMotion;
        std::array<double, 8> expected;
    } cases[] = {
        {"head on cell 0", &active, 0.01, false, gradientWithHead(0)},
        {"k + 0.126: head on cell 1", &active, 0.126, false, gradientWithHead(1)},
        {"0.125 s later: cell 2", &active, 0.251, false, gradientWithHead(2)},
        {"whole second later", &active, 7.126, false, gradientWithHead(1)},
        {"far from the reference date", &active, 818'000'000.126, false, gradientWithHead(1)},
        {"last cell before the turn", &active, 0.999, false, gradientWithHead(7)},
        {"reduce motion holds the head on cell 0", &active, 0.626, true, gradientWithHead(0)},
        {"inactive is dim everywhere", &inactive, 0.626, false, {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25}},
    };
    // The head is floor(8t) mod 8: 0.126 → 1, 0.999 → 7, 7.126 → 57 → 1; reduce motion holds it on
    // cell 0 and an inactive spinner is a flat 0.25.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOpacities(c.spinner->opacities(c.t, c.reduceMotion), c.expected);
    }
    EXPECT_TRUE(inactive.paused(false));
    EXPECT_TRUE(active.paused(true));
    EXPECT_FALSE(active.paused(false));
}

TEST(PixelRingSpinner, CellSnapsToDevicePixels)
{
    struct Case
    {
        double px;
        double scale;
        double cell;
    } cases[] = {{2, 2, 2}, {1.3, 2, 1.5}, {0.4, 1, 1}, {1.7, 1, 2}, {1.7, 2, 1.5}, {1.2, 3, 4.0 / 3.0}};
    // Rounds px × scale to whole device pixels, at least one, then divides by scale: 1.3 at 2 →
    // 2.6 → 3 → 1.5; 1.2 at 3 → 3.6 → 4 → 4/3; 0.4 at 1 → 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.px << " at " << c.scale);
        EXPECT_DOUBLE_EQ(PixelRingSpinner::cellSize(c.px, c.scale), c.cell);
    }
    EXPECT_EQ((PixelRingSpinner{Qt::white, 2, true}.size(2)), QSizeF(14, 14));
}

TEST(PixelRingSpinner, PaintsTheHeadBrightestWhereItIs)
{
    const PixelRingSpinner spinner{QColor(255, 0, 0), 2, true};
    QImage image = KitCanvas::image(QSize(14, 14), 1);
    {
        QPainter painter(&image);
        spinner.paint(painter, QPointF(0, 0), 0.126, false, 1);
    }
    // Head at cell 1 (column 4, row 0); the cell before it (index 0, column 2) is the dimmest.
    EXPECT_EQ(image.pixelColor(9, 1).alpha(), 255);
    // At px 2, cell 1 (column 4) covers x 8–9 and cell 0 (column 2) x 4–5; (7, 7) is the ring's
    // middle, which holds no cell.
    EXPECT_NEAR(image.pixelColor(5, 1).alphaF(), 0.18, 0.01);
    EXPECT_EQ(image.pixelColor(7, 7).alpha(), 0);
}

TEST(PixelRingSpinner, RedrawsLandJustPastEachStepOfTheHead)
{
    // A redraw every 100 ms against a 125 ms step draws one head twice and skips the next;
    // aimed at the step, every redraw shows the head one cell on.
    const PixelRingSpinner spinner{Qt::white, 2.0, true};
    for (const double start : {0.0, 0.01, 0.1, 0.124, 0.125, 3.3333, 1000.9999}) {
        SCOPED_TRACE(start);
        double t = start;
        for (int redraw = 0; redraw < 16; ++redraw) {
            const int wait = PixelRingSpinner::msUntilNextStep(t);
            // A wait of 1 to 127 ms, together with the phase check, means each redraw falls in the
            // very next step, never the same one or the one after.
            EXPECT_GE(wait, 1);
            EXPECT_LE(wait, 127);
            const double next = t + wait / 1000.0;
            EXPECT_EQ(spinner.phase(next, false), (spinner.phase(t, false) + 1) % 8);
            t = next;
        }
    }
}
