// The status item's menu as it opens, and its two switches.
#include "app/shell/StatusItem.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/base/Dates.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

QAction* item(QMenu& menu, const QString& prefix)
{
    for (QAction* action : menu.actions()) {
        if (action->text().startsWith(prefix))
            return action;
    }
    return nullptr;
}

TEST(StatusItemTest, SwitchesWriteTheirSettingsAndTheMenuReadsThemAtOpening)
{
    TempHome home;
    RecordingSound sound;
    int quits = 0;
    StatusItem status({{}, {}, [] {}, [&] { ++quits; }});
    QMenu menu;

    CVSettings::d().set(CVSettings::soundEnabled.key, false);
    status.buildMenu(menu);
    ASSERT_EQ(menu.actions().size(), 7);
    // Drawn dark like the rest of Corvelle: the middle of the menu, between items' texts, is dark.
    menu.adjustSize();
    const QImage drawn = menu.grab().toImage();
    EXPECT_LT(QColor(drawn.pixel(drawn.width() - 4, drawn.height() / 2)).lightness(), 60);
    // Nothing is bound outside the open menu, so no item shows a key as if it were.
    for (const QAction* action : menu.actions())
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    EXPECT_FALSE(item(menu, "Sound alerts")->isChecked());
    EXPECT_FALSE(item(menu, "Settings")->isEnabled());
    EXPECT_FALSE(item(menu, "Toggle panel")->isEnabled());
    item(menu, "Sound alerts")->trigger();
    EXPECT_TRUE(CVSettings::soundEnabled());
    EXPECT_EQ(sound.played, (std::vector<CVSound>{CVSound::done}));
    status.toggleSound();
    EXPECT_FALSE(CVSettings::soundEnabled());
    EXPECT_EQ(sound.played.size(), 1u) << "turning sound off plays nothing";

    // The bypass: on, then off again.
    item(menu, "YOLO mode")->trigger();
    const double until = CVSettings::d().doubleValue(CVSettings::yoloUntil.key);
    EXPECT_NEAR(until, nowUnix() + 1800, 5);
    status.buildMenu(menu);
    EXPECT_EQ(item(menu, "YOLO mode")->text(), "YOLO mode (29m left)");
    EXPECT_TRUE(item(menu, "YOLO mode")->isChecked());
    item(menu, "YOLO mode")->trigger();
    EXPECT_EQ(CVSettings::d().doubleValue(CVSettings::yoloUntil.key), 0);

    item(menu, "Quit Corvelle")->trigger();
    EXPECT_EQ(quits, 1);
}

TEST(StatusItemTest, AnAbsurdBypassEndStillOpensTheMenu)
{
    TempHome home;
    StatusItem status({});
    QMenu menu;
    for (const double stored : {1e308, 9.2e18 * 60, -1e308}) {
        SCOPED_TRACE(stored);
        CVSettings::d().set(CVSettings::yoloUntil.key, stored);
        status.buildMenu(menu);
        ASSERT_NE(item(menu, "YOLO mode"), nullptr);
        EXPECT_EQ(item(menu, "YOLO mode")->text(),
                  stored > 0 ? QStringLiteral("YOLO mode (525600m left)") : QStringLiteral("YOLO mode (30 min)"));
    }
    // Switching off a bypass that would never end.
    CVSettings::d().set(CVSettings::yoloUntil.key, 1e308);
    status.toggleYolo();
    EXPECT_EQ(CVSettings::d().doubleValue(CVSettings::yoloUntil.key), 0);
}

} // namespace
