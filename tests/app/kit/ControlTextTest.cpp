/*
 * Checks the small text and colour rules behind session controls. ageString shortens a date's age
 * to minutes, hours or days, and sessionTitle joins an optional folder and task. ControlLook gives
 * each button kind and style role its colours and label font. PillCluster::parts decides which
 * pieces a cluster shows and in what order.
 */
#include "KitTestSupport.h"
#include "app/kit/AgeText.h"
#include "app/kit/CVColor.h"
#include "app/kit/ControlLook.h"
#include "app/kit/PillCluster.h"
#include "app/kit/SessionTitle.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/base/Dates.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

TEST(AgeStringTest, BoundariesFutureAndBrokenDates)
{
    const double now = 1'800'000'000.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double date;
        double now;
        const char* expected;
    };
    // Ages truncate to whole units: 119.99 seconds is 1m, 3599 is 59m and 86399 is 23h. Future
    // dates, NaN or infinite values, and ages too large to be real all read as "<1m". 99 years of
    // 365 days is 36135 days and is still shown.
    const Case cases[] = {
        {now - 59.9, now, "<1m"},
        {now - 0, now, "<1m"},
        {now - 60, now, "1m"},
        {now - 119.99, now, "1m"},
        {now - 3599, now, "59m"},
        {now - 3600, now, "1h"},
        {now - 86399, now, "23h"},
        {now - 86400, now, "1d"},
        {now - 100 * 86400.0, now, "100d"},
        {now + 10, now, "<1m"},
        {now + 86400 * 400.0, now, "<1m"},
        {nan, now, "<1m"},
        {now, nan, "<1m"},
        {inf, now, "<1m"},
        {-inf, now, "<1m"},
        // A zero date from a missing field would read as 20,000 days.
        {-1e300, now, "<1m"},
        {now - 200 * 365.25 * 86400, now, "<1m"},
        {now - 99 * 365.0 * 86400, now, "36135d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "date " << c.date << " now " << c.now);
        EXPECT_EQ(ageString(c.date, c.now).toStdString(), c.expected);
    }
    // Without a second argument the age is measured from the current time, so two hours ago reads
    // 2h.
    EXPECT_EQ(ageString(nowUnix() - 7200).toStdString(), "2h");
}

TEST(SessionTitleTest, FolderAndTask)
{
    using O = std::optional<QString>;
    struct Case
    {
        O folder;
        O task;
        QString expected;
    };
    // A missing folder reads as "session", but an empty one stays empty. The task is appended
    // after " · " only when it is present and non-empty. Text is not escaped, so markup passes
    // through as it is.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("session")},
        {QStringLiteral("api"), QString(), QStringLiteral("api")},
        {QStringLiteral("api"), std::nullopt, QStringLiteral("api")},
        {std::nullopt, QStringLiteral("fix tests"), QStringLiteral("session \u00B7 fix tests")},
        {QString(), QStringLiteral("fix tests"), QStringLiteral(" \u00B7 fix tests")},
        {QString(), std::nullopt, QString()},
        {QStringLiteral("web"), QStringLiteral("<b>x</b>"), QStringLiteral("web \u00B7 <b>x</b>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(sessionTitle(c.folder, c.task), c.expected);
    }
}

TEST(ControlLookTest, WideButtonColoursPerKind)
{
    struct Case
    {
        WideButtonKind kind;
        QColor background;
        QColor border;
        QColor text;
    };
    // Only deny has a visible border, white at 9 % alpha: qRound(22.95) = 23. The other kinds use
    // fully transparent white.
    const Case cases[] = {
        {WideButtonKind::deny, CVColor::ink2(), QColor(255, 255, 255, qRound(255 * 0.09)), Qt::white},
        {WideButtonKind::primary, Qt::white, QColor(255, 255, 255, 0), Qt::black},
        {WideButtonKind::always, CVColor::invader(), QColor(255, 255, 255, 0), Qt::white},
        {WideButtonKind::danger, QColor(176, 65, 63), QColor(255, 255, 255, 0), Qt::white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const WideButtonLook look = ControlLook::wideButton(c.kind);
        // rgba compares the colour and its alpha together as one value.
        EXPECT_EQ(look.background.rgba(), c.background.rgba());
        EXPECT_EQ(look.border.rgba(), c.border.rgba());
        EXPECT_EQ(look.text.rgba(), c.text.rgba());
    }
}

TEST(ControlLookTest, BadgeAgeAndTimelineFollowTheStyleText)
{
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        SCOPED_TRACE(style.rawValue().toStdString());
        const QColor text = style.text();
        struct Role
        {
            QColor colour;
            double opacity;
        };
        for (const Role& role : {Role{ControlLook::badgeText(style), 0.7},
                                 Role{ControlLook::ageText(style), 0.45},
                                 Role{ControlLook::timelineSymbol(style), 0.52}}) {
            // Each role keeps the style's text colour and scales its alpha: opacity 0.7 on opaque
            // text gives alpha 0.7.
            EXPECT_EQ(role.colour.rgb(), text.rgb());
            EXPECT_NEAR(role.colour.alphaF(), text.alphaF() * role.opacity, 0.005);
        }
    }
    EXPECT_EQ(ControlLook::badgeFill().rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(ControlLook::badgeFill().alphaF(), 0.06, 0.005);
    EXPECT_EQ(ControlLook::jumpPillInk(), QColor(111, 211, 224));
    EXPECT_EQ(ControlLook::jumpPillFill(), QColor(18, 50, 56));
    // Pressed controls draw at 60 % opacity, and released ones at full opacity.
    EXPECT_EQ(ControlLook::pressOpacity(true), 0.6);
    EXPECT_EQ(ControlLook::pressOpacity(false), 1.0);
}

TEST(ControlLookTest, LabelFontScalesWithContentScaleAndStaysMonospaced)
{
    TempHome home;
    struct Case
    {
        std::optional<double> scale;
        double base;
        double expected;
    };
    // The stored scale multiplies the base, is clamped, and the result rounds to a half: 9.5 × 1.6
    // = 15.2 gives 15. On a base of 10.5, scales of 2.0 and 0.5 give 17 and 8.5, and zero or
    // absent leaves the base.
    const Case cases[] = {
        {2.0, 10.5, 17.0},
        {0.5, 10.5, 8.5},
        {0.0, 10.5, 10.5},
        {std::nullopt, 10.5, 10.5},
        {1.0, 9.5, 9.5},
        {1.6, 9.5, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale ? *c.scale : -1);
        if (c.scale)
            CVSettings::d().set(QStringLiteral("contentScale"), *c.scale);
        else
            CVSettings::d().remove(QStringLiteral("contentScale"));
        // The label font is the same under every interface style, aurora included, and its design
        // stays monospaced.
        for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
            CVSettings::d().set(QStringLiteral("interfaceStyle"), style.rawValue());
            const FontSpec spec = ControlLook::labelMono(c.base, QFont::Medium);
            EXPECT_EQ(spec.size, c.expected);
            EXPECT_EQ(spec.design, FontDesign::monospaced);
            EXPECT_EQ(spec.weight, QFont::Medium);
        }
    }
}

TEST(PillClusterTest, PartsInOrder)
{
    using P = PillCluster::Part;
    struct Case
    {
        std::optional<std::string> terminal;
        bool showJump;
        bool hasAge;
        std::vector<P> expected;
    };
    // A terminal that is present, even as an empty string, adds the terminal icon. Parts always
    // come in the order terminal icon, jump pill, age, and missing pieces are left out.
    const Case cases[] = {
        {std::nullopt, false, false, {}},
        {std::nullopt, true, false, {P::jumpPill}},
        {std::string(), false, false, {P::terminalIcon}},
        {std::string("kitty"), true, true, {P::terminalIcon, P::jumpPill, P::age}},
        {std::nullopt, false, true, {P::age}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal.value_or("<none>"));
        EXPECT_EQ(PillCluster::parts(c.terminal, c.showJump, c.hasAge), c.expected);
    }
}

} // namespace
