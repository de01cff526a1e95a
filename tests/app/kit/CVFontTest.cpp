/*
 * Checks how CVFont turns a size in device-independent pixels into a font. The stored content
 * scale multiplies the size, and the stored interface style selects the rounded family only for
 * aurora. FontSpec converts pixels to points for a given dpi. Settings are read again at each
 * call, so each case writes a setting and then queries. capHeight measures the ink actually
 * painted, which confirms sizes on canvases with different pixel ratios.
 */
#include "app/kit/CVFont.h"

#include "KitTestSupport.h"
#include "app/kit/KitCanvas.h"
#include "app/kit/KitFonts.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class CVFontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltBundle();
    }
    TempHome home;
};

// Stores a value, or removes the key for an invalid one.
void store(const QString& key, const QVariant& value)
{
    if (value.isValid())
        CVSettings::d().set(key, value);
    else
        CVSettings::d().remove(key);
}

// The height in pixels of the ink of "H" drawn with `font` into `image`.
int capHeight(QImage image, const QFont& font)
{
    {
        // The painter lives in its own block so that painting ends before any pixel is read. The
        // image arrives by value and QImage detaches on write, so the caller's canvas stays blank.
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // The baseline sits 8 logical pixels above the bottom. The height is in device pixels, so
        // dividing by the pixel ratio gives the painter's logical coordinates: 160 device rows at
        // ratio 2 put the baseline at 72.
        painter.drawText(QPointF(4, image.height() / image.devicePixelRatio() - 8), QStringLiteral("H"));
    }
    int top = -1;
    int bottom = -1;
    // Rows are scanned top down, and each row stops at its first pixel that is more than half
    // opaque. top ends as the first inked row and bottom as the last.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    // A blank image gives 0. Otherwise the count is inclusive, so ink on rows 10 to 38 is 29 high.
    return top < 0 ? 0 : bottom - top + 1;
}

} // namespace

TEST_F(CVFontTest, TextScaleFollowsTheStoredValue)
{
    // These values leave the size unscaled: absent, zero, negative, NaN, infinite, or text even
    // when it reads as a number. Scales out of range are clamped. The result rounds to the nearest
    // half pixel with a quarter going up: 11 × 1.25 = 13.75 gives 14, 10.25 gives 10.5, and 10.24
    // gives 10.
    struct Case
    {
        const char* name;
        QVariant stored; // invalid: absent
        double size;
        double expected;
    } cases[] = {
        {"absent", {}, 12, 12},
        {"one", 1.0, 12, 12},
        {"below the range", 0.5, 12, 9.5},
        {"above the range", 2.0, 13, 21},
        {"negative", -1.0, 12, 12},
        {"zero", 0.0, 12, 12},
        {"integer in range", 1, 11, 11},
        {"inside the range", 1.25, 11, 14},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 12, 12},
        {"infinite", std::numeric_limits<double>::infinity(), 12, 12},
        {"text nan", QStringLiteral("nan"), 12, 12},
        {"text number", QStringLiteral("1.5"), 12, 12},
        {"quarter rounds up", 1.0, 9.75, 10},
        {"quarter above a half rounds up", 1.0, 10.25, 10.5},
        {"just below a quarter rounds down", 1.0, 10.24, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(CVSettings::contentScale.key, c.stored);
        // scaledSize, uiSpec and monoSpec must agree in every case.
        EXPECT_DOUBLE_EQ(CVFont::scaledSize(c.size), c.expected);
        EXPECT_DOUBLE_EQ(CVFont::uiSpec(c.size, QFont::Normal).size, c.expected);
        EXPECT_DOUBLE_EQ(CVFont::monoSpec(c.size, QFont::DemiBold).size, c.expected);
    }
}

TEST_F(CVFontTest, AChangedScaleReachesTheNextCall)
{
    CVSettings::d().set(CVSettings::contentScale.key, 1.5);
    // ui returns points. At scale 1.5 a size of 10 becomes 15 pixels, which is 15 × 72 / 96 =
    // 11.25 points at 96 dpi.
    EXPECT_DOUBLE_EQ(CVFont::ui(10, QFont::Normal).pointSizeF(), 15 * 72 / FontSpec::logicalDpi());
    CVSettings::d().set(CVSettings::contentScale.key, 0.9);
    EXPECT_DOUBLE_EQ(CVFont::ui(10, QFont::Normal).pointSizeF(), 9 * 72 / FontSpec::logicalDpi());
    // Removing the key restores a scale of 1, and mono follows the same rule as ui.
    CVSettings::d().remove(CVSettings::contentScale.key);
    EXPECT_DOUBLE_EQ(CVFont::mono(10, QFont::Normal).pointSizeF(), 10 * 72 / FontSpec::logicalDpi());
}

TEST_F(CVFontTest, RoundedDesignOnlyUnderAurora)
{
    struct Case
    {
        const char* name;
        QVariant stored;
        FontDesign expected;
    } cases[] = {
        {"absent", {}, FontDesign::standard},
        {"classic", QStringLiteral("classic"), FontDesign::standard},
        {"focus", QStringLiteral("focus"), FontDesign::standard},
        {"aurora", QStringLiteral("aurora"), FontDesign::rounded},
        {"studio", QStringLiteral("studio"), FontDesign::standard},
        {"other capitalisation", QStringLiteral("Aurora"), FontDesign::standard},
        {"not text", 2, FontDesign::standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(CVSettings::interfaceStyle.key, c.stored);
        // Only the exact lowercase "aurora" selects rounded, and mono stays monospaced under every
        // style.
        EXPECT_EQ(CVFont::uiSpec(12, QFont::Medium).design, c.expected);
        EXPECT_EQ(CVFont::monoSpec(12, QFont::Medium).design, FontDesign::monospaced);
        const QStringList families = CVFont::ui(12, QFont::Medium).families();
        ASSERT_FALSE(families.isEmpty());
        // The ui font's first family is Comfortaa exactly when the design is rounded.
        EXPECT_EQ(families.first() == QLatin1String("Comfortaa"), c.expected == FontDesign::rounded);
    }
}

TEST_F(CVFontTest, EachDesignGetsItsFamily)
{
    EXPECT_EQ(KitFonts::roundedFamily(), QStringLiteral("Comfortaa"));
    struct Case
    {
        FontDesign design;
        QString family;
    } cases[] = {
        {FontDesign::standard, KitFonts::defaultFamily()},
        {FontDesign::rounded, QStringLiteral("Comfortaa")},
        {FontDesign::monospaced, QStringLiteral("DejaVu Sans Mono")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        const QFont font = FontSpec{13, QFont::Normal, c.design}.toQFont();
        // QFontInfo reports the family that was actually resolved, so the font must be available
        // and not merely requested.
        EXPECT_EQ(QFontInfo(font).family(), c.family);
    }
}

TEST_F(CVFontTest, SizesAreDeviceIndependentPixels)
{
    for (const double dpi : {72.0, 96.0, 144.0}) {
        SCOPED_TRACE(dpi);
        const QFont font = FontSpec{12, QFont::Normal}.toQFont(dpi);
        // At 96 dpi, 12 pixels is 12 × 72 / 96 = 9 points; at 72 dpi, points and pixels match.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), 12 * 72 / dpi);
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    // Text of size 40 painted into a kit canvas is as large as on the screen: a plain image
    // claims 72 per inch and would shrink it to three quarters on a 96-per-inch screen.
    const QFont font = FontSpec{40, QFont::Normal}.toQFont();
    const QImage canvas = KitCanvas::image(QSize(80, 80), 1);
    // Measured with the canvas as paint device, the line height must match the screen's within
    // half a pixel.
    EXPECT_NEAR(QFontMetricsF(font, &canvas).height(), QFontMetricsF(font).height(), 0.5);
    const int onCanvas = capHeight(canvas, font);
    EXPECT_NEAR(onCanvas, 40 * 0.73, 4) << "the cap height of a 40 px sans font";
    const int doubled = capHeight(KitCanvas::image(QSize(80, 80), 2), font);
    // A canvas at pixel ratio 2 holds the same logical text in twice the device rows, so its ink
    // is about twice as tall.
    EXPECT_NEAR(doubled, 2 * onCanvas, 2);
}
