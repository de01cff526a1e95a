// The status item's menu as it opens, and its two switches.
#include "app/shell/StatusItem.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/base/Dates.h"
#include "core/protocol/CVPaths.h"
#include "core/records/UnsavedRecords.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <filesystem>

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

TEST(StatusItemTest, AFailingSaveIsTheMenusFirstLineUntilItRecovers)
{
    TempHome home;
    ManualScheduler clock;
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    EventStore store(clock, options);
    StatusItem status({});
    status.observeBadge(store);
    QMenu menu;
    status.buildMenu(menu);
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_NE(menu.actions().first()->objectName(), "saveProblem");
    const int usual = static_cast<int>(menu.actions().size());

    // A folder where the timeline's file goes: every save of it fails, as on a broken disk.
    const auto blocker = CVPaths::data() / "activity-timeline.json";
    std::filesystem::create_directories(blocker);
    auto m = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
    m.sessionId = "unsaved";
    m.tool = "Bash";
    m.detail = "echo kept";
    store.updateSession(m);
    clock.advance(2);
    store.waitForWrites();
    ASSERT_TRUE(spinUntil([&] { return store.saveProblem().has_value(); }));

    status.buildMenu(menu);
    const QAction* said = menu.actions().first();
    EXPECT_EQ(said->objectName(), "saveProblem");
    EXPECT_EQ(said->text().toStdString(), UnsavedRecords::line(*store.saveProblem()));
    EXPECT_TRUE(said->text().startsWith("Not saved"));
    EXPECT_FALSE(said->isEnabled()) << "a line to read, not a command";
    EXPECT_EQ(menu.actions().size(), usual + 2) << "the line and its separator, nothing else changes";

    // The file system recovers: the next try saves and the line goes at the next opening.
    std::filesystem::remove(blocker);
    store.retrySavesNow();
    store.waitForWrites();
    ASSERT_TRUE(spinUntil([&] { return !store.saveProblem().has_value(); }));
    status.buildMenu(menu);
    EXPECT_EQ(menu.actions().size(), usual);
    EXPECT_NE(menu.actions().first()->objectName(), "saveProblem");
}

} // namespace
