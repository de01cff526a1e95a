/*
 * Exercises StatusMenu's pure helpers. The badge title, icon count and tooltip come from a pending
 * count and an escalation flag, and the YOLO bypass title, running state and toggled end time come
 * from a stored end and a fixed now. The ordered menu entries carry enabled and checked states.
 * Each test walks a case table under SCOPED_TRACE, so a failure names its case.
 */
#include "app/shell/StatusMenu.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvelle
{
namespace
{

// A fixed Unix time passed as now, so the end times and minute counts in the tables are exact.
constexpr double kNow = 1'800'000'000;

TEST(StatusMenuTest, BadgeTitleIconCountAndTooltip)
{
    struct Case
    {
        std::size_t pending;
        bool escalated;
        QString title;
        QString count;
        QString tooltip;
    };
    // Counts above 99 show as 99+ in the icon but in full in the title and tooltip. Escalation
    // adds the warning sign, and zero without escalation leaves the title and count empty.
    const Case cases[] = {
        {0, false, "", "", "Corvelle"},
        {3, false, " 3", "3", "Corvelle 3"},
        {3, true, " \u26A0 3", "3", "Corvelle \u26A0 3"},
        {0, true, " \u26A0", "", "Corvelle \u26A0"},
        {12, false, " 12", "12", "Corvelle 12"},
        {100, false, " 100", "99+", "Corvelle 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pending << " escalated " << c.escalated);
        EXPECT_EQ(StatusMenu::badgeTitle(c.pending, c.escalated), c.title);
        EXPECT_EQ(StatusMenu::iconCount(c.pending), c.count);
        EXPECT_EQ(StatusMenu::tooltip(c.pending, c.escalated), c.tooltip);
    }
}

TEST(StatusMenuTest, BypassTitleRunningStateAndToggle)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        double yoloUntil;
        QString title;
        bool running;
        double toggled;
    };
    // Whole minutes are dropped, but a running bypass shows at least 1m: 1799 s gives 29m, while
    // 59.5 s and 0.5 s give 1m. An end beyond a year shows 525600m, which is 365 × 1440. Infinite,
    // NaN and past-or-now ends count as off and toggle to now + 1800; a running bypass toggles to
    // 0.
    const Case cases[] = {
        {"never set", 0, "YOLO mode (30 min)", false, kNow + 1800},
        {"in the past", kNow - 5, "YOLO mode (30 min)", false, kNow + 1800},
        {"ends now", kNow, "YOLO mode (30 min)", false, kNow + 1800},
        {"just switched on", kNow + 1800, "YOLO mode (30m left)", true, 0},
        {"a second later", kNow + 1799, "YOLO mode (29m left)", true, 0},
        {"last minute", kNow + 59.5, "YOLO mode (1m left)", true, 0},
        {"last second", kNow + 0.5, "YOLO mode (1m left)", true, 0},
        {"beyond a year", kNow + 1e300, "YOLO mode (525600m left)", true, 0},
        {"infinite", inf, "YOLO mode (30 min)", false, kNow + 1800},
        {"not a number", nan, "YOLO mode (30 min)", false, kNow + 1800},
        {"minus infinite", -inf, "YOLO mode (30 min)", false, kNow + 1800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StatusMenu::yoloTitle(c.yoloUntil, kNow), c.title);
        EXPECT_EQ(StatusMenu::yoloRunning(c.yoloUntil, kNow), c.running);
        EXPECT_EQ(StatusMenu::toggledYolo(c.yoloUntil, kNow), c.toggled);
    }
}

TEST(StatusMenuTest, ItemsInOrderWithStatesPerSetting)
{
    using Action = StatusMenuEntry::Action;
    struct Case
    {
        const char* what;
        bool sound;
        double yoloUntil;
        bool panel;
        bool settings;
    };
    const Case cases[] = {
        {"all off, nothing to open", false, 0, false, false},
        {"sound on, bypass running", true, kNow + 600, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The arguments are sound, bypass end, now, and whether the panel and settings can be
        // opened.
        const auto items = StatusMenu::entries(c.sound, c.yoloUntil, kNow, c.panel, c.settings);
        // The bypass counts as running only when its end lies after now; 600 s ahead gives the 10m
        // title.
        const bool yolo = c.yoloUntil > kNow;
        // The third field is true only for the two switches. The panel and settings items are
        // enabled per the case, and the rest always are.
        const std::vector<StatusMenuEntry> expected{
            {Action::sound, "Sound alerts", true, c.sound, true},
            {Action::yolo, yolo ? "YOLO mode (10m left)" : "YOLO mode (30 min)", true, yolo, true},
            {Action::panel, "Toggle panel", false, false, c.panel},
            {Action::separator, "", false, false, true},
            {Action::settings, "Settings\u2026", false, false, c.settings},
            {Action::welcome, "Setup Guide\u2026", false, false, true},
            {Action::quit, "Quit Corvelle", false, false, true},
        };
        // Size is asserted first so the indexed loop cannot read past either vector.
        ASSERT_EQ(items.size(), expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i], expected[i]) << items[i].title.toStdString();
        }
    }

    // While the per-folder policies cannot be used the bypass lets nothing through: its item keeps
    // its tick and its time and says that it is held, running or about to be started.
    struct Held
    {
        const char* what;
        double yoloUntil;
        bool held;
        QString title;
    };
    const Held helds[] = {
        {"running, rules in force", kNow + 1799, false, "YOLO mode (29m left)"},
        {"running, held", kNow + 1799, true, "YOLO mode (29m left): held while policies.json is not used"},
        {"off, held", 0, true, "YOLO mode (30 min): held while policies.json is not used"},
        {"ended, held", kNow - 1, true, "YOLO mode (30 min): held while policies.json is not used"},
    };
    for (const Held& c : helds) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StatusMenu::yoloTitle(c.yoloUntil, kNow, c.held), c.title);
        // A sixth argument of true adds the no-audio note, as the checks below show; false here
        // keeps it out. The seventh marks the bypass as held.
        const auto items = StatusMenu::entries(false, c.yoloUntil, kNow, true, true, false, c.held);
        ASSERT_EQ(items.at(1).action, Action::yolo);
        EXPECT_EQ(items.at(1).title, c.title);
        // Holding changes only the text; the tick still follows whether the end lies after now.
        EXPECT_EQ(items.at(1).checked, c.yoloUntil > kNow) << "the tick is the setting";
        EXPECT_TRUE(items.at(1).enabled);
    }

    // With nothing to play to, the ticked sound item says so; switched off, there is nothing to say.
    EXPECT_EQ(StatusMenu::entries(true, 0, kNow, true, true, true).front().title, "Sound alerts (no audio output)");
    EXPECT_TRUE(StatusMenu::entries(true, 0, kNow, true, true, true).front().checked);
    EXPECT_EQ(StatusMenu::entries(false, 0, kNow, true, true, true).front().title, "Sound alerts");
}

} // namespace
} // namespace corvelle
