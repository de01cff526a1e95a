#include "app/kit/UsageChips.h"

#include "app/kit/CVColor.h"
#include "app/kit/KitCanvas.h"
#include "core/base/Dates.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// A fixed reference time in Unix seconds. Each case's reset time is this plus an offset, so no
// result depends on the wall clock.
constexpr double kNow = 1'800'000'000.0;
// Both infinities and NaN stand for values no usage file gives. The helpers must clamp them rather
// than convert them to a whole number.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// Traced: 2*3600+5*60+30 = 7530 s is 2 h, 5 m and 30 s, and the seconds are dropped, so it reads
// "in 2h 5m". From one day on the minutes go as well, so 3d 4h 59m reads "3d 4h". Anything not
// ahead of now (past, -inf, NaN) reads 0m, and anything past the cap reads 9999 days.
TEST(UsageChipsTest, RemainingTimeInBothForms)
{
    struct Case
    {
        const char* name;
        double offset;
        const char* longForm;
        const char* shortForm;
    };
    const std::vector<Case> cases{
        {"59 seconds", 59, "in 0m", "0m"},
        {"59.9 seconds drop the fraction", 59.9, "in 0m", "0m"},
        {"in the past", -3600, "in 0m", "0m"},
        {"ten minutes", 600, "in 10m", "10m"},
        {"just under an hour", 3599, "in 59m", "59m"},
        {"exactly an hour", 3600, "in 1h 0m", "1h0m"},
        {"two hours five minutes", 2 * 3600 + 5 * 60 + 30, "in 2h 5m", "2h5m"},
        {"just under a day", 86399, "in 23h 59m", "23h59m"},
        {"exactly a day", 86400, "in 1d 0h", "1d0h"},
        {"days hide the minutes", 3 * 86400 + 4 * 3600 + 59 * 60, "in 3d 4h", "3d4h"},
        // Values no usage file gives; they are limited, never converted out of range.
        {"infinitely far", kInf, "in 9999d 0h", "9999d0h"},
        {"beyond any whole number", 1e300, "in 9999d 0h", "9999d0h"},
        {"infinitely past", -kInf, "in 0m", "0m"},
        {"not a number", kNaN, "in 0m", "0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The long form adds "in " and a space between units, while the short form packs them, as
        // in "1h0m".
        EXPECT_EQ(UsageChips::remaining(kNow + c.offset, kNow).toStdString(), c.longForm);
        EXPECT_EQ(UsageChips::shortRemaining(kNow + c.offset, kNow).toStdString(), c.shortForm);
    }
}

TEST(UsageChipsTest, PercentageTextRoundsWhileItsColourUsesTheExactValue)
{
    const QColor red(255, 59, 48);
    const QColor orange(255, 149, 0);
    const QColor green(52, 199, 89);
    struct Case
    {
        double used;
        int shown;
        QColor colour;
    };
    const std::vector<Case> cases{
        {0, 0, green},
        {42.4, 42, green},
        {42.5, 43, green},
        {69.99, 70, green},
        {70, 70, orange},
        {89.6, 90, orange},
        {89.999, 90, orange},
        {90, 90, red},
        {100, 100, red},
        {150.2, 150, red},
        {kInf, 999, red},
        {1e300, 999, red},
        {-kInf, 0, green},
        {kNaN, 0, green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.used);
        EXPECT_EQ(UsageChips::roundedPercentage(c.used), c.shown);
        const QColor colour = UsageChips::percentageColour(c.used);
        // Compared by rgb() alone, so the band's hue is checked apart from its alpha.
        EXPECT_EQ(colour.rgb(), c.colour.rgb());
        // Every band is drawn at about 95 % opacity, whatever the value.
        EXPECT_NEAR(colour.alphaF(), 0.95, 0.005);
    }
}

// With one provider the label is the single character U+274B. From two providers on it is the
// provider's name, so the groups can be told apart.
TEST(UsageChipsTest, LabelIsTheGlyphForOneProviderAndTheNameForMore)
{
    const ProviderUsage claude{"Claude", {}};
    EXPECT_EQ(UsageChips::providerLabel(claude, 1), QString(QChar(0x274B)));
    EXPECT_EQ(UsageChips::providerLabel(claude, 2), QStringLiteral("Claude"));
}

// Finds the narrowest width at which the row still breaks only between providers. It then checks
// every width from there up to the one-line width.
TEST(UsageChipsTest, ARowTooNarrowBreaksBeforeAProviderBeforeItBreaksBetweenItsWindows)
{
    testing::TempHome home;
    const double now = nowUnix();
    UsageChips chips({{"Claude", {{"5h", 42, now + 7500}, {"7d", 71.6, now + 3 * 86400 + 4 * 3600}}},
                      {"Codex", {{"5h", 12, now + 3 * 3600 + 59 * 60}, {"7d", 93, now + 5 * 86400 + 3600}}}});
    // The preferred width fits everything on one line, as the check after the loop confirms.
    const int whole = chips.sizeHint().width();
    // As narrow as each provider on a line of its own allows: every line then starts with a
    // provider's name, and no window is left alone on a line.
    int narrowest = whole;
    // Steps down one pixel at a time while the next narrower width still gives at most two lines,
    // the first starting with the first provider. The loop stops at the last width with that
    // shape, so `narrowest` is the lower bound of the range checked below.
    while (narrowest > 1 && chips.shownLines(narrowest - 1).size() <= 2
           && chips.shownLines(narrowest - 1).front().startsWith(QStringLiteral("Claude")))
        --narrowest;
    bool checked = false;
    // Every width from the bound up to, but not including, the one-line width must give exactly
    // two lines, one per provider. The second provider's 7d window stays on that provider's line.
    for (int width = narrowest; width < whole; ++width) {
        const QStringList lines = chips.shownLines(width);
        SCOPED_TRACE(width);
        ASSERT_EQ(lines.size(), 2) << lines.join(QStringLiteral(" / ")).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Claude")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Codex"))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("7d"))) << "Codex's second window stays with it";
        checked = true;
    }
    // Proves the range was not empty, that is, the row does need a break somewhere below its
    // preferred width.
    EXPECT_TRUE(checked);
    // At its preferred width the whole row is one line.
    EXPECT_EQ(chips.shownLines(whole).size(), 1);
    // Narrower than a provider alone, it breaks between that provider's windows.
    EXPECT_GT(chips.shownLines(narrowest / 2 + 10).size(), 2);
}

// One line per window: provider, window, rounded percentage, and "resets in" with the long
// remaining form only when a reset time is given. A reset already past reads "in 0m", so 89.6 with
// 7500 s left gives "90% resets in 2h 5m". With no providers the text is empty.
TEST(UsageChipsTest, HelpTextSpellsOutEveryWindow)
{
    const std::vector<ProviderUsage> providers{
        {"Claude", {{"5h", 89.6, kNow + 2 * 3600 + 5 * 60}, {"7d", 12, std::nullopt}}},
        {"Codex", {{"5h", 3.2, kNow - 10}}},
    };
    EXPECT_EQ(UsageChips::helpText(providers, kNow).toStdString(),
              "Claude 5h 90% resets in 2h 5m\n"
              "Claude 7d 12%\n"
              "Codex 5h 3% resets in 0m");
    EXPECT_TRUE(UsageChips::helpText({}, kNow).isEmpty());
}

// Counts pixels close to a colour, to see which bands the chips drew.
int pixelsNear(const QImage& image, const QColor& colour)
{
    // A pixel counts when it is nearly opaque (alpha above 200) and each of its channels lies
    // within 11 of the target.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > 200 && std::abs(pixel.red() - colour.red()) < 12
                && std::abs(pixel.green() - colour.green()) < 12 && std::abs(pixel.blue() - colour.blue()) < 12)
                ++count;
        }
    return count;
}

// Paints the chips with values no file gives: infinite and NaN reset times, and NaN and 1e300
// percentages. Each colour band must still appear: 95 draws red, 75 orange and 10 green.
TEST(UsageChipsTest, DrawsEachBandAndSurvivesValuesNoFileGives)
{
    testing::TempHome home;
    const std::vector<ProviderUsage> providers{
        {"Claude", {{"5h", 95, kInf}, {"7d", kNaN, -kInf}, {"now", 1e300, 1e300}}},
        {"Codex", {{"5h", 75, kNaN}, {"7d", 10, std::nullopt}}},
    };
    UsageChips chips(providers);
    const QSize size = chips.sizeHint();
    EXPECT_GT(size.width(), 100);
    EXPECT_GT(size.height(), 8);
    chips.resize(size);
    QImage image = KitCanvas::image(size, 1);
    // A black background makes each band's blended colour predictable. Red 255,59,48 at 95 % gives
    // 242,56,46; orange gives 242,142,0; green gives 49,189,85.
    image.fill(Qt::black);
    chips.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The bands at their 95 % opacity over black.
    EXPECT_GT(pixelsNear(image, QColor(242, 56, 46)), 5);
    EXPECT_GT(pixelsNear(image, QColor(242, 142, 0)), 5);
    EXPECT_GT(pixelsNear(image, QColor(49, 189, 85)), 5);
    EXPECT_FALSE(chips.toolTip().isEmpty());

    // Fewer groups, wider or narrower, as the list changes.
    chips.setProviders({});
    // Clearing the providers shrinks the preferred width and empties the tooltip, as helpText does
    // for an empty list.
    EXPECT_LT(chips.sizeHint().width(), size.width());
    EXPECT_TRUE(chips.toolTip().isEmpty());
}

} // namespace
} // namespace corvelle
