/*
 * Checks the pixel ghost from its letter rows to its pixels. sprite(t, reduceMotion) picks 12 rows
 * of 12 letters for a mood and an instant, letterColour maps a letter to a colour or to nothing,
 * and paint draws each cell as a square of pixelSize(px), with a sweat drop in an extra column
 * whose top row comes from dropTop. The status icon is the working ghost drawn at 72 device
 * pixels.
 */
#include "app/kit/PixelGhost.h"

#include "KitTestSupport.h"
#include "app/kit/KitCanvas.h"
#include "app/kit/StatusIcon.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <set>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

using Mood = PixelGhost::Mood;

// Rows 0–3, the same in every frame; "." is a clear cell and row 0 starts its outline at column 3.
const QStringList kBody{
    "...oooooo...",
    "..oblbbbbbo.",
    ".oblbbbbbbbo",
    ".obbbbbbbbbo",
};
// Rows 6–9 below the two eye rows; the "p" at column 3 of row 6 is read back when painting.
const QStringList kLowerBody{
    ".obpbbbbbpbo",
    ".obbbbbbbbdo",
    ".obbbbbbbddo",
    ".obbbbbbbddo",
};
// Alternating skirt frames for rows 10–11; 4 + 2 + 4 + 2 rows give the 12-row sprite.
const QStringList kSkirtA{".obbobbobbo.", "..oo.oo.oo.."};
const QStringList kSkirtB{".obobbobbob.", "..o.oo.oo.o."};

// Row 4 is the upper eye row and row 5 the lower, so (column 4, row 5) is the lower left eye that
// the icon tests sample.
QStringList ghostRows(const QString& upperEyes, const QString& lowerEyes, const QStringList& skirt)
{
    return kBody + QStringList{upperEyes, lowerEyes} + kLowerBody + skirt;
}

} // namespace

TEST(PixelGhost, SpriteByMoodAndInstant)
{
    // Shut eyes are plain body on row 4 and outline on row 5, so a blink paints the lower left eye
    // in the outline colour.
    const QString shutUpper = ".obbbbbbbbbo";
    const QString shutLower = ".obboobboobo";
    struct Case
    {
        const char* name;
        Mood mood;
        bool sweat;
        double t;
        bool reduceMotion;
        QStringList expected;
    } cases[] = {
        // t = 0.5: frame 1 (odd), look 0; t = 1.0: frame 2, look 1; t = 3.25: inside a blink.
        {"idle never moves", Mood::idle, false, 0.5, false, ghostRows(shutUpper, shutLower, kSkirtA)},
        {"idle with sweat swings but keeps eyes shut",
         Mood::idle,
         true,
         0.5,
         false,
         ghostRows(shutUpper, shutLower, kSkirtB)},
        {"working looks left", Mood::working, false, 0.5, false, ghostRows(".obbwwbbwwbo", ".obbkwbbkwbo", kSkirtB)},
        {"working looks right", Mood::working, false, 1.0, false, ghostRows(".obbwwbbwwbo", ".obbwkbbwkbo", kSkirtA)},
        {"working blinks", Mood::working, false, 3.25, false, ghostRows(shutUpper, shutLower, kSkirtA)},
        {"working just after the blink",
         Mood::working,
         false,
         3.36,
         false,
         ghostRows(".obbwwbbwwbo", ".obbkwbbkwbo", kSkirtA)},
        {"waiting stares with a glint",
         Mood::waiting,
         false,
         0.5,
         false,
         ghostRows(".obbwkbbwkbo", ".obbkkbbkkbo", kSkirtB)},
        {"waiting never blinks", Mood::waiting, false, 3.25, false, ghostRows(".obbwkbbwkbo", ".obbkkbbkkbo", kSkirtA)},
        {"reduce motion: skirt A, no blink, look by the date",
         Mood::working,
         false,
         3.25 + 0.4,
         true,
         ghostRows(".obbwwbbwwbo", ".obbkwbbkwbo", kSkirtA)},
        {"far from the reference date",
         Mood::working,
         false,
         818'000'000.5,
         false,
         ghostRows(".obbwwbbwwbo", ".obbkwbbkwbo", kSkirtB)},
    };
    // The size 2 plays no part in the rows. At t = 0.5 a moving ghost shows skirt B and at 1.0
    // skirt A, while idle without sweat shows A at 0.5 and idle eyes are always shut; working
    // pupils ("k") sit at columns 4 and 8, then 5 and 9; waiting stares with a "w" glint and does
    // not blink at 3.25; and 818000000.5 gives the 0.5 frame, so a large t keeps its fraction.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelGhost ghost{c.mood, 2, c.sweat};
        EXPECT_EQ(ghost.sprite(c.t, c.reduceMotion), c.expected);
    }
}

TEST(PixelGhost, AnimatesOnlyWhenSomethingMoves)
{
    // Idle without sweat is the only still case here when motion is allowed; sweat alone animates,
    // and reduce motion stills even a waiting ghost with sweat.
    EXPECT_FALSE((PixelGhost{Mood::idle, 2, false}.animates(false)));
    EXPECT_TRUE((PixelGhost{Mood::idle, 2, true}.animates(false)));
    EXPECT_TRUE((PixelGhost{Mood::working, 2, false}.animates(false)));
    EXPECT_TRUE((PixelGhost{Mood::waiting, 2, false}.animates(false)));
    EXPECT_FALSE((PixelGhost{Mood::waiting, 2, true}.animates(true)));
}

TEST(PixelGhost, SweatDropFallsThroughFourRows)
{
    const PixelGhost ghost{Mood::working, 2, true};
    // 1600 s is a whole number of 1.6 s spans, the four 0.4 s steps checked here, so both starts
    // give the same rows: 2 at 0.1 down to 5 at 1.3.
    const double starts[] = {0.0, 1.6 * 1000};
    for (const double start : starts) {
        SCOPED_TRACE(start);
        EXPECT_EQ(ghost.dropTop(start + 0.1, false), 2);
        EXPECT_EQ(ghost.dropTop(start + 0.5, false), 3);
        EXPECT_EQ(ghost.dropTop(start + 0.9, false), 4);
        EXPECT_EQ(ghost.dropTop(start + 1.3, false), 5);
    }
    // Reduce motion holds the drop at row 3 where it would be at row 5; without sweat there is no
    // drop at all.
    EXPECT_EQ(ghost.dropTop(1.3, true), 3);
    EXPECT_EQ((PixelGhost{Mood::working, 2, false}.dropTop(1.3, false)), std::nullopt);
}

TEST(PixelGhost, PixelSizesAndFrame)
{
    struct Case
    {
        double px;
        double pixel;
    } cases[] = {{1.2, 1.0}, {1.25, 1.5}, {1.3, 1.5}, {0.4, 1.0}, {1.5, 1.5}, {2.74, 2.5}, {2.75, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.px);
        // Rounds to the nearest half point with halves up (1.25 → 1.5, 2.74 → 2.5, 2.75 → 3.0) and
        // never goes under 1.0 (0.4 → 1.0).
        EXPECT_DOUBLE_EQ(PixelGhost::pixelSize(c.px), c.pixel);
    }
    // Twelve 1.5 pt cells make 18 pt; sweat adds one column for the drop, so the frame is 19.5
    // wide.
    EXPECT_EQ((PixelGhost{Mood::idle, 1.5, false}.size()), QSizeF(18, 18));
    EXPECT_EQ((PixelGhost{Mood::idle, 1.5, true}.size()), QSizeF(19.5, 18));
}

TEST(PixelGhost, PalettesByMood)
{
    // The body letter "b" changes with the mood, "p" is the same for waiting and idle, and "." or
    // an unknown letter ("E") gives nullopt; a "." cell is painted clear in the next test.
    const QColor blueBody = *PixelGhost::letterColour(u'b', Mood::working);
    const QColor amberBody = *PixelGhost::letterColour(u'b', Mood::waiting);
    EXPECT_EQ(blueBody, QColor::fromRgbF(0.48f, 0.65f, 1.0f));
    EXPECT_EQ(amberBody, QColor::fromRgbF(1.0f, 0.75f, 0.24f));
    EXPECT_EQ(*PixelGhost::letterColour(u'p', Mood::waiting), *PixelGhost::letterColour(u'p', Mood::idle));
    EXPECT_EQ(*PixelGhost::letterColour(u'k', Mood::waiting), QColor::fromRgbF(0.06f, 0.09f, 0.19f));
    EXPECT_EQ(PixelGhost::letterColour(u'.', Mood::idle), std::nullopt);
    EXPECT_EQ(PixelGhost::letterColour(u'E', Mood::idle), std::nullopt);
}

TEST(PixelGhost, DrawsCellsAndTheDrop)
{
    useBuiltBundle();
    const PixelGhost ghost{Mood::waiting, 2, true};
    // At px 2 and scale 1 each cell is 2 × 2 pixels, so 13 columns (the drop's included) and 12
    // rows fill 26 × 24; colourAt reads each cell's centre pixel.
    QImage image = KitCanvas::image(QSize(26, 24), 1);
    {
        QPainter painter(&image);
        ghost.paint(painter, QPointF(0, 0), 0.5, false);
    }
    const auto colourAt = [&](int column, int row) { return image.pixelColor(column * 2 + 1, row * 2 + 1); };
    const auto rgba = [](const std::optional<QColor>& colour) { return colour ? colour->rgba() : 0u; };
    EXPECT_EQ(colourAt(0, 0).alpha(), 0); // "."
    EXPECT_EQ(colourAt(3, 0).rgba(), rgba(PixelGhost::letterColour(u'o', Mood::waiting)));
    EXPECT_EQ(colourAt(4, 5).rgba(), rgba(PixelGhost::letterColour(u'k', Mood::waiting)));
    EXPECT_EQ(colourAt(4, 4).rgba(), QColor(Qt::white).rgba());
    EXPECT_EQ(colourAt(3, 6).rgba(), rgba(PixelGhost::letterColour(u'p', Mood::waiting)));
    // The drop's top at row 3 is the white glint over the drop colour; the cell below is plain.
    EXPECT_EQ(colourAt(12, 2).alpha(), 0);
    EXPECT_GT(colourAt(12, 3).red(), 230);
    EXPECT_EQ(colourAt(12, 4).rgba(), QColor::fromRgbF(0.62f, 0.86f, 1.0f).rgba());
    EXPECT_EQ(colourAt(12, 5).alpha(), 0);
}

TEST(PixelGhost, NeighbouringCellsShareDevicePixelEdgesAtAnyScale)
{
    // 1.5 pt cells end on half pixels at scale 1 and on quarter pixels at scale 1.5; a cell that
    // covers a device pixel only in part leaves a seam of blended colour between neighbours.
    struct Case
    {
        const char* name;
        double scale;
        QPointF topLeft;
    } cases[] = {
        {"scale 1", 1, {0, 0}},
        {"scale 1, fractional origin", 1, {0.3, 0.6}},
        {"scale 1.5", 1.5, {0, 0}},
        {"scale 1.5, fractional origin", 1.5, {0.3, 0.6}},
        {"scale 2, fractional origin", 2, {0.25, 0.75}},
    };
    const PixelGhost ghost{Mood::working, 1.5, false};
    const double t = 0.5;
    const QStringList rows = ghost.sprite(t, false);
    const double p = PixelGhost::pixelSize(ghost.px);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image = KitCanvas::image(QSize(20, 20), c.scale);
        {
            QPainter painter(&image);
            ghost.paint(painter, c.topLeft, t, false);
        }
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        // Every colour this sprite can paint; a lit pixel outside the set is a blend of
        // neighbouring cells and counts as a seam.
        std::set<QRgb> colours;
        for (const QString& row : rows) {
            for (const QChar letter : row) {
                if (const auto colour = PixelGhost::letterColour(letter, ghost.mood))
                    colours.insert(colour->rgba());
            }
        }
        // Every device pixel is clear or exactly one cell's colour, and nothing lies outside the
        // ghost's 18 × 18 pt frame.
        const QRectF frame(c.topLeft * c.scale, ghost.size() * c.scale);
        int seams = 0;
        int outside = 0;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const QRgb pixel = argb.pixel(x, y);
                if (qAlpha(pixel) == 0)
                    continue;
                if (!colours.contains(pixel))
                    ++seams;
                // The frame is grown by one device pixel on each side for edges rounded to device
                // pixels; a lit pixel beyond that counts as outside.
                if (!frame.adjusted(-1, -1, 1, 1).contains(QRectF(x, y, 1, 1)))
                    ++outside;
            }
        }
        EXPECT_EQ(seams, 0);
        EXPECT_EQ(outside, 0);
        // Each cell still shows its letter at its centre.
        for (int row = 0; row < PixelGhost::kRows; ++row) {
            for (int column = 0; column < PixelGhost::kColumns; ++column) {
                // Cell centre in device pixels, truncated: at scale 1.5 and origin (0.3, 0.6),
                // cell (0, 0) has centre (1.575, 2.025) and reads pixel (1, 2).
                const QPointF centre = (c.topLeft + QPointF((column + 0.5) * p, (row + 0.5) * p)) * c.scale;
                const QRgb pixel = argb.pixel(static_cast<int>(centre.x()), static_cast<int>(centre.y()));
                const auto colour = PixelGhost::letterColour(rows[row][column], ghost.mood);
                EXPECT_EQ(pixel, colour ? colour->rgba() : 0u) << "row " << row << ", column " << column;
            }
        }
    }
}

TEST(StatusIcon, WorkingGhostAt72PixelsShowingTheFrameOfTheInstant)
{
    const QColor outline = *PixelGhost::letterColour(u'o', Mood::working);
    const QColor pupil = *PixelGhost::letterColour(u'k', Mood::working);
    struct Case
    {
        const char* name;
        double t;
        QColor lowerLeftEye; // row 5, column 4
    } cases[] = {
        {"looking left", 0.5, pupil},
        {"looking right", 1.0, QColor(Qt::white)},
        {"blinking", 3.25, outline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage icon = StatusIcon::image(c.t, false);
        ASSERT_EQ(icon.size(), QSize(72, 72));
        // Samples sit 3 pixels into 6-pixel cells: (21, 3) is row 0's outline at column 3, (3, 3)
        // the clear column 0, and (27, 33) the lower left eye.
        EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), 4.0);
        // One ghost pixel is 1.5 pt, 6 device pixels.
        EXPECT_EQ(icon.pixelColor(3 * 6 + 3, 3).rgba(), outline.rgba());
        EXPECT_EQ(icon.pixelColor(4 * 6 + 3, 5 * 6 + 3).rgba(), c.lowerLeftEye.rgba());
        EXPECT_EQ(icon.pixelColor(3, 3).alpha(), 0);
    }
}

TEST(StatusIcon, TheStillIconOfTheTrayIsNeverCaughtMidBlink)
{
    // Drawn once at launch: a launch during a blink must not leave the eyes shut for the run.
    const QColor outline = *PixelGhost::letterColour(u'o', Mood::working);
    const QImage icon = StatusIcon::still();
    ASSERT_EQ(icon.size(), QSize(72, 72));
    EXPECT_NE(icon.pixelColor(4 * 6 + 3, 5 * 6 + 3).rgba(), outline.rgba()) << "the eyes are open";
    // image(3.25, true) is the reduce-motion frame, which does not blink; with motion, 3.25 is
    // mid-blink and the two images differ.
    EXPECT_EQ(icon, StatusIcon::image(3.25, true)) << "the blink's instant draws the same still frame";
    EXPECT_NE(icon, StatusIcon::image(3.25, false));
}
