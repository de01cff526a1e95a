/*
 * Tests ChoiceMenu::of by giving it a list of titled choices, a stored value and a title to use
 * for a stray value, then checking the entry titles, the current index and that the current
 * entry's value matches what is stored. Each table row is traced by name, so a failure names its
 * case. A second test pins the exact wording of the helpers that build stray titles.
 */
#include "app/settings/ChoiceMenu.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

// Collects the entry titles in menu order, so a whole menu can be checked against an expected list
// in one assertion.
QStringList titles(const ChoiceMenu::Menu& menu)
{
    QStringList shown;
    for (const ChoiceMenu::Entry& entry : menu.entries)
        shown << entry.title;
    return shown;
}

} // namespace

TEST(ChoiceMenu, AStoredValueIsChosenOrListedAsItself)
{
    // The primary-screen entry holds a null QString, and the case that stores an empty string
    // expects that entry to be chosen.
    const QList<ChoiceMenu::Entry> screens{{"Primary screen", QString()}, {"eDP-1", "eDP-1"}, {"HDMI-1", "HDMI-1"}};
    const QList<ChoiceMenu::Entry> scales{{"90%", 0.9}, {"100%", 1.0}, {"125%", 1.25}};
    struct Case
    {
        const char* name;
        QList<ChoiceMenu::Entry> choices;
        QVariant stored;
        // Where the stored value matches a choice, the cases pass "x" here and it never shows up
        // in the titles, so the stray title is used only when nothing matches.
        QString stray;
        QStringList titles;
        int current;
    };
    // 0.1 * 12.5 is computed in floating point and must still pick 1.25 at index 2. The integer 1
    // must match 1.0 at index 1. "hdmi-1" must not match "HDMI-1". Each stray value is appended
    // after the choices, at index equal to the choice count, so an empty list gives it index 0.
    const Case cases[] = {
        {"an attached screen", screens, QString("HDMI-1"), "x", {"Primary screen", "eDP-1", "HDMI-1"}, 2},
        {"no screen stored is the primary one", screens, QString(""), "x", {"Primary screen", "eDP-1", "HDMI-1"}, 0},
        {"an unplugged screen",
         screens,
         QString("HDMI-2"),
         ChoiceMenu::unattachedScreen("HDMI-2"),
         {"Primary screen", "eDP-1", "HDMI-1", "HDMI-2 (not connected)"},
         3},
        {"a screen differing only in case is another screen",
         screens,
         QString("hdmi-1"),
         "hdmi-1 (not connected)",
         {"Primary screen", "eDP-1", "HDMI-1", "hdmi-1 (not connected)"},
         3},
        {"a scale within rounding noise", scales, 0.1 * 12.5, "x", {"90%", "100%", "125%"}, 2},
        {"a scale as a whole number", scales, 1, "x", {"90%", "100%", "125%"}, 1},
        {"an unlisted scale", scales, 1.05, ChoiceMenu::percent(1.05), {"90%", "100%", "125%", "105%"}, 3},
        {"an empty list", {}, QString("chime"), "chime (unknown)", {"chime (unknown)"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChoiceMenu::Menu menu = ChoiceMenu::of(c.choices, c.stored, c.stray);
        EXPECT_EQ(titles(menu), c.titles);
        // ASSERT rather than EXPECT, because the next line indexes the entries with current.
        ASSERT_EQ(menu.current, c.current);
        // What the chosen entry would store is what is stored: nothing is overwritten.
        const QVariant chosen = menu.entries.at(menu.current).value;
        // A string value must match exactly. Anything else, including the integer 1, is compared
        // as a double within 1e-9, which also covers the 0.1 * 12.5 case.
        if (c.stored.typeId() == QMetaType::QString)
            EXPECT_EQ(chosen.toString(), c.stored.toString());
        else
            EXPECT_NEAR(chosen.toDouble(), c.stored.toDouble(), 1e-9);
    }
}

TEST(ChoiceMenu, StrayTitlesSayWhatTheValueIs)
{
    EXPECT_EQ(ChoiceMenu::unattachedScreen("HDMI-2"), "HDMI-2 (not connected)");
    EXPECT_EQ(ChoiceMenu::unknownValue("retro"), "retro (unknown)");
    // percent shows a scale factor as a whole percentage with no decimals, so 1.05 gives "105%"
    // and 1.6 gives "160%".
    EXPECT_EQ(ChoiceMenu::percent(1.05), "105%");
    EXPECT_EQ(ChoiceMenu::percent(1.6), "160%");
    EXPECT_EQ(ChoiceMenu::percent(0.9), "90%");
}
