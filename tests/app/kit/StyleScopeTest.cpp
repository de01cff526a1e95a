/*
 * Tests StyleScope, which marks a QObject with an interface style. A widget's style is resolved by
 * walking up its parents to the nearest object that has one, and falls back to classic when none
 * does.
 */
#include "app/kit/StyleScope.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace corvelle;
using namespace corvelle::testing;

TEST(StyleScope, NearestScopeAlongTheParentsWins)
{
    TempHome home;
    // The stored setting is not the scope's default: only a scope sets the style inside it.
    CVSettings::d().set(CVSettings::interfaceStyle.key, QStringLiteral("studio"));
    QWidget panel;
    auto* board = new QWidget(&panel);
    auto* row = new QWidget(board);
    auto* other = new QWidget(&panel);
    // With no scope anywhere, even a null object gives classic, despite the stored setting being
    // studio.
    EXPECT_EQ(StyleScope::of(row), CVInterfaceStyle::classic);
    EXPECT_EQ(StyleScope::of(nullptr), CVInterfaceStyle::classic);

    StyleScope::set(&panel, CVInterfaceStyle::aurora);
    EXPECT_EQ(StyleScope::of(row), CVInterfaceStyle::aurora);
    EXPECT_EQ(StyleScope::of(&panel), CVInterfaceStyle::aurora);

    StyleScope::set(board, CVInterfaceStyle::focus);
    EXPECT_EQ(StyleScope::of(row), CVInterfaceStyle::focus);
    EXPECT_EQ(StyleScope::of(board), CVInterfaceStyle::focus);
    // A scope covers only its own subtree, so a sibling of board still sees panel's aurora.
    EXPECT_EQ(StyleScope::of(other), CVInterfaceStyle::aurora);

    // Moving a row into another scope gives it that scope's style.
    row->setParent(other);
    EXPECT_EQ(StyleScope::of(row), CVInterfaceStyle::aurora);

    // Clearing panel removes only its own mark. Row, now under other, falls back to classic, while
    // board keeps its own focus.
    StyleScope::clear(&panel);
    EXPECT_EQ(StyleScope::of(row), CVInterfaceStyle::classic);
    EXPECT_EQ(StyleScope::of(board), CVInterfaceStyle::focus);
}

TEST(StyleScope, AnUnrecognisedValueIsSkipped)
{
    QObject outer;
    QObject inner(&outer);
    StyleScope::set(&outer, CVInterfaceStyle::studio);
    // A raw property value that names no style is passed over, and the walk goes on to outer's
    // studio.
    inner.setProperty("cvInterfaceStyle", QStringLiteral("Neon"));
    EXPECT_EQ(StyleScope::of(&inner), CVInterfaceStyle::studio);
}
