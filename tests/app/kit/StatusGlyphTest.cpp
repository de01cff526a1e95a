/*
 * Tests StatusGlyph. One part is the table that gives each SessionPhase, under each interface
 * style, a spinner flag, symbol name, colour and label. The other is painting the working spinner
 * and the symbols into KitCanvas images, measured by counting pixels with ink. The painting tests
 * use the built bundle and a temporary home so stored preferences can be set.
 */
#include "app/kit/StatusGlyph.h"

#include "KitTestSupport.h"
#include "app/kit/CVColor.h"
#include "app/kit/KitCanvas.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Scales the style's text alpha by 0.52, so opaque text at alpha 1.0 becomes 0.52. The inactive
// and unknown phases are expected to use this colour.
QColor dimmedText(const CVInterfaceStyle& style)
{
    QColor colour = style.text();
    colour.setAlphaF(static_cast<float>(colour.alphaF() * 0.52));
    return colour;
}

} // namespace

TEST(StatusGlyph, ContentByPhaseAndStyle)
{
    // Only working, inactive and unknown depend on the style, through its accent or dimmed text.
    // The other phases use fixed CVColor values under every style.
    for (const auto& style : CVInterfaceStyle::allCases()) {
        SCOPED_TRACE(style.rawValue().toStdString());
        struct Case
        {
            SessionPhase phase;
            bool spinner;
            const char* symbol;
            QColor colour;
            const char* label;
        } cases[] = {
            {SessionPhase::working, true, "", style.accent(), "Working"},
            {SessionPhase::waiting, false, "hourglass", CVColor::amber(), "Needs you"},
            {SessionPhase::completed, false, "checkmark.circle.fill", CVColor::go(), "Finished"},
            {SessionPhase::interrupted, false, "pause.circle.fill", CVColor::amber(), "Interrupted"},
            {SessionPhase::failed, false, "xmark.circle.fill", CVColor::stop(), "Failed"},
            {SessionPhase::inactive, false, "moon.circle", dimmedText(style), "No recent activity"},
            {SessionPhase::unknown, false, "circle", dimmedText(style), "Status unavailable"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            const auto content = StatusGlyph::content(c.phase, style);
            EXPECT_EQ(content.spinner, c.spinner);
            EXPECT_EQ(content.symbol, QString::fromLatin1(c.symbol));
            EXPECT_EQ(content.colour, c.colour);
            EXPECT_EQ(content.label, QString::fromLatin1(c.label));
        }
    }
}

TEST(StatusGlyph, WorkingDrawsTheSpinnerInTheCurrentAccentWhateverTheSize)
{
    TempHome home;
    useBuiltBundle();
    // No style is passed to paint, yet the spinner is expected in aurora's accent, so the stored
    // interfaceStyle setting decides the colour.
    Defaults::shared().set(QStringLiteral("interfaceStyle"), QStringLiteral("aurora"));
    const QColor accent = CVInterfaceStyle::aurora.accent();
    for (const double size : {8.0, 30.0}) {
        SCOPED_TRACE(size);
        // Sizes 8 and 30 both give a side of 14 at scale 1, so the spinner's footprint does not
        // follow the requested size.
        const StatusGlyph glyph{SessionPhase::working, size};
        // 1.7 snaps to 2 device pixels at scale 1: a 14-point spinner.
        EXPECT_DOUBLE_EQ(glyph.side(1), 14);
        QImage image = KitCanvas::image(QSize(14, 14), 1);
        {
            QPainter painter(&image);
            glyph.paint(painter, QRectF(0, 0, 14, 14), 0.01, false, 1);
        }
        // The head (cell 0, column 2, row 0) at full opacity in the accent.
        EXPECT_EQ(image.pixelColor(5, 1).rgb(), accent.rgb());
        EXPECT_EQ(image.pixelColor(5, 1).alpha(), 255);
        // Each of the 8 cells is 2 by 2 device pixels, giving 8 × 4 = 32 inked pixels.
        EXPECT_EQ(inkedPixels(image), 8 * 4);
    }
}

TEST(StatusGlyph, SymbolsDrawAtTheirSize)
{
    TempHome home;
    useBuiltBundle();
    const StatusGlyph small{SessionPhase::completed, 10};
    const StatusGlyph large{SessionPhase::completed, 20};
    const auto inkOf = [](const StatusGlyph& glyph) {
        QImage image = KitCanvas::image(QSize(40, 40), 1);
        QPainter painter(&image);
        glyph.paint(painter, QRectF(0, 0, 40, 40), 0, false, 1);
        // The painter is ended before the image is read, so all drawing is in it.
        painter.end();
        return inkedPixels(image);
    };
    EXPECT_GT(inkOf(small), 0);
    // Doubling the size quadruples the area. More than three times the ink leaves room for
    // antialiasing at the edges.
    EXPECT_GT(inkOf(large), 3 * inkOf(small));
}
