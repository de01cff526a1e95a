/*
 * Checks the colour contrast helpers: contrastRatio between two colours, textOn choosing a
 * readable text colour for a fill, and over compositing a translucent colour onto another.
 */
#include "app/kit/Contrast.h"

#include "app/kit/CVInterfaceStyle.h"

#include <gtest/gtest.h>

using namespace corvelle;

TEST(Contrast, RatioRunsFromOneToTwentyOne)
{
    struct Case
    {
        const char* name;
        QColor a;
        QColor b;
        double ratio;
    } cases[] = {
        {"black on white", Qt::black, Qt::white, 21.0},
        {"either order", Qt::white, Qt::black, 21.0},
        {"the same colour", QColor(110, 167, 255), QColor(110, 167, 255), 1.0},
        // The focus style's pale accent under white: the unreadable title of the welcome's button.
        {"white on focus's accent", Qt::white, QColor(185, 200, 220), 1.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ratio does not depend on argument order. It runs from 1 for identical colours to 21
        // for black and white.
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.05);
    }
}

TEST(Contrast, TextOnEveryStylesAccentReadsAtLeastFourAndAHalfToOne)
{
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        SCOPED_TRACE(style.rawValue().toStdString());
        // The text colour textOn picks must reach 4.5 to 1 against every style's accent. Dark
        // fills get white, and white gets some other colour.
        EXPECT_GE(contrastRatio(textOn(style.accent()), style.accent()), 4.5);
    }
    EXPECT_EQ(textOn(Qt::black), QColor(Qt::white));
    EXPECT_EQ(textOn(QColor(20, 40, 120)), QColor(Qt::white));
    EXPECT_NE(textOn(Qt::white), QColor(Qt::white));
}

TEST(Contrast, ATranslucentColourOverAnotherIsTheirMix)
{
    EXPECT_EQ(over(QColor(255, 255, 255, 0), Qt::black), QColor(Qt::black));
    EXPECT_EQ(over(QColor(10, 20, 30), Qt::white), QColor(10, 20, 30));
    // White at alpha 128 over black mixes to about half, 128, and the result is opaque.
    const QColor half = over(QColor(255, 255, 255, 128), Qt::black);
    EXPECT_NEAR(half.red(), 128, 1);
    EXPECT_EQ(half.alpha(), 255);
}
