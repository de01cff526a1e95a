// The tray's picture: the status icon with the waiting count and the escalation sign over it.
#include "app/shell/TrayIconImage.h"

#include "app/kit/FontSpec.h"
#include "app/kit/StatusIcon.h"
#include "app/shell/StatusMenu.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

namespace corvelle
{
namespace
{

TEST(TrayIconImageTest, DrawsTheCountAndTheSignOverTheStatusIconItIsGiven)
{
    // At 1 s the working ghost looks right, so its lower left eye cells are white: a ghost drawn
    // anew at another instant, or with the pupil fixed to the left, would not match.
    const QImage icon = StatusIcon::image(1.0, false).convertToFormat(QImage::Format_ARGB32);
    struct Case
    {
        const char* name;
        std::size_t pending;
        bool escalated;
    } cases[] = {
        {"nothing waiting", 0, false},
        {"three waiting", 3, false},
        {"three waiting, escalated", 3, true},
        {"escalated only", 0, true},
    };
    // In device pixels of the 72 × 72 image: the badge sits in the lower right (from 7 pt down
    // and across, with its ring), the sign in the upper right (from 8 pt across, 10 pt down).
    const auto inBadge = [](int x, int y) { return x >= 26 && y >= 26; };
    const auto inSign = [](int x, int y) { return x >= 30 && y < 42; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage rendered = TrayIconImage::render(StatusIcon::image(1.0, false), c.pending, c.escalated);
        ASSERT_EQ(rendered.size(), QSize(72, 72));
        EXPECT_DOUBLE_EQ(rendered.devicePixelRatio(), StatusIcon::kScale);
        const QImage argb = rendered.convertToFormat(QImage::Format_ARGB32);
        int changedElsewhere = 0;
        int changedBadgeOnly = 0;
        int changedSignOnly = 0;
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                const bool changed = argb.pixel(x, y) != icon.pixel(x, y);
                if (!inBadge(x, y) && !inSign(x, y))
                    changedElsewhere += changed ? 1 : 0;
                else if (inBadge(x, y) && y >= 42)
                    changedBadgeOnly += changed ? 1 : 0;
                else if (inSign(x, y) && y < 26)
                    changedSignOnly += changed ? 1 : 0;
            }
        }
        EXPECT_EQ(changedElsewhere, 0) << "the ghost is the status icon's, pixel for pixel";
        EXPECT_EQ(changedBadgeOnly > 0, c.pending > 0);
        EXPECT_EQ(changedSignOnly > 0, c.escalated);
        if (c.pending == 0 && !c.escalated) {
            EXPECT_TRUE(argb == icon) << "with nothing to show, the picture is the status icon";
        }
    }
}

TEST(TrayIconImageTest, WithoutACountTheSignTakesTheUpperRightCorner)
{
    EXPECT_EQ(TrayIconImage::signBox(std::nullopt), QRectF(8, 0, 10, 10));
}

TEST(TrayIconImageTest, EveryCountFitsWholeInsideTheIcon)
{
    // "99+" in the badge's own size is wider than the 18-point icon: the tray would cut it to
    // "9+". Every count must be drawn whole, inside the square, the short ones at full size.
    const struct Case
    {
        std::size_t pending;
        const char* text;
        bool fullSize;
    } cases[] = {{1, "1", true}, {12, "12", true}, {99, "99", true}, {100, "99+", false}, {1000, "99+", false}};
    double fullSize = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pending);
        const QString count = StatusMenu::iconCount(c.pending);
        EXPECT_EQ(count, QString::fromLatin1(c.text));
        const TrayIconImage::Badge badge = TrayIconImage::badgeFor(count);
        if (c.pending == 1)
            fullSize = badge.fontSize;
        EXPECT_EQ(badge.fontSize == fullSize, c.fullSize);
        EXPECT_GE(badge.fontSize, 6.0) << "still readable at a tray's 22 pixels";
        EXPECT_GE(badge.box.left(), 0.0);
        EXPECT_LE(badge.box.right(), double(TrayIconImage::kSide));
        const QFontMetricsF metrics(FontSpec{badge.fontSize, QFont::Bold, FontDesign::standard}.toQFont());
        EXPECT_LE(metrics.horizontalAdvance(count), badge.box.width() - 2) << "the digits fit inside the capsule";
        // The warning sign of an escalated request stays clear of the badge and its ring.
        const QRectF sign = TrayIconImage::signBox(badge);
        EXPECT_FALSE(sign.intersects(badge.box.adjusted(-0.4, -0.4, 0.4, 0.4)));
        EXPECT_GE(sign.width(), 6.0) << "still a triangle at a tray's 22 pixels";
        EXPECT_LE(sign.right(), double(TrayIconImage::kSide));
    }
}

} // namespace
} // namespace corvelle
