/*
 * Tests SpriteTimeline, which runs a repeating redraw callback on a scheduler only while it is
 * visible and not paused. It also tests SpriteView's ghost and spinner factories, which drive such
 * a timeline. ManualScheduler moves time forward by hand and reports how many tasks wait, so the
 * tests check both redraw counts and that stopping removes the task. ReduceMotion's desktop probe
 * is global, and each test that sets it resets it to empty at the end.
 */
#include "app/kit/SpriteTimeline.h"

#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/kit/SpriteView.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvelle;
using namespace corvelle::testing;

TEST(SpriteTimeline, RedrawsOnlyWhileVisibleAndNotPaused)
{
    ManualScheduler scheduler;
    int redraws = 0;
    // An interval of 0.125 gives 8 redraws per simulated second.
    SpriteTimeline timeline(scheduler, 0.125, [&] { ++redraws; });

    scheduler.advance(1.0);
    EXPECT_EQ(redraws, 0) << "not on screen yet";

    timeline.setVisible(true);
    EXPECT_TRUE(timeline.running());
    scheduler.advance(1.0);
    // One second at 0.125 makes 8 redraws.
    EXPECT_EQ(redraws, 8);

    timeline.setPaused(true);
    EXPECT_FALSE(timeline.running());
    // Pausing takes the task off the scheduler rather than leaving it to fire and do nothing.
    EXPECT_EQ(scheduler.waiting(), 0u);
    scheduler.advance(5.0);
    EXPECT_EQ(redraws, 8);

    timeline.setPaused(false);
    scheduler.advance(0.5);
    // Half a second at 0.125 adds 4 redraws, bringing 8 to 12.
    EXPECT_EQ(redraws, 12);

    timeline.setVisible(false);
    EXPECT_EQ(scheduler.waiting(), 0u);
    scheduler.advance(5.0);
    EXPECT_EQ(redraws, 12);

    // Asking twice for the same state keeps one task.
    timeline.setVisible(true);
    timeline.setVisible(true);
    EXPECT_EQ(scheduler.waiting(), 1u);
}

TEST(SpriteTimeline, StopsWhenDestroyedAndTellsSpriteTime)
{
    // The scheduler starts at kReferenceOffset + 12.5 and now() reports 12.5, so timeline time is
    // scheduler time less that offset.
    ManualScheduler scheduler(SpriteClock::kReferenceOffset + 12.5);
    int redraws = 0;
    {
        SpriteTimeline timeline(scheduler, 0.2, [&] { ++redraws; });
        EXPECT_DOUBLE_EQ(timeline.now(), 12.5);
        timeline.setVisible(true);
        scheduler.advance(0.2);
        EXPECT_EQ(redraws, 1);
    }
    // Destroying the timeline cancels its pending task, so later advances call nothing.
    EXPECT_EQ(scheduler.waiting(), 0u);
    scheduler.advance(1.0);
    EXPECT_EQ(redraws, 1);
}

TEST(SpriteView, GhostAndSpinnerRunTheirTimelinesOnlyWhenMovingAndShown)
{
    TempHome home;
    // With the probe answering true, the views that move run their timelines. The next test shows
    // that false stills a working ghost.
    ReduceMotion::setDesktopProbe([] { return std::optional<bool>(true); });
    ManualScheduler scheduler;
    struct Case
    {
        const char* name;
        std::unique_ptr<SpriteView> view;
        bool moves;
    } cases[] = {
        {"idle ghost", SpriteView::ghost(scheduler, PixelGhost{PixelGhost::Mood::idle, 2, false}), false},
        {"idle ghost with sweat", SpriteView::ghost(scheduler, PixelGhost{PixelGhost::Mood::idle, 2, true}), true},
        {"working ghost", SpriteView::ghost(scheduler, PixelGhost{PixelGhost::Mood::working, 2, false}), true},
        {"active spinner", SpriteView::spinner(scheduler, PixelRingSpinner{Qt::white, 2, true}), true},
        {"inactive spinner", SpriteView::spinner(scheduler, PixelRingSpinner{Qt::white, 2, false}), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.view->timeline().running()) << "hidden";
        c.view->show();
        // Only the idle ghost without sweat and the inactive spinner stay still once shown.
        EXPECT_EQ(c.view->timeline().running(), c.moves);
        c.view->hide();
        EXPECT_FALSE(c.view->timeline().running());
    }
    EXPECT_EQ(cases[0].view->size(), QSize(24, 24));
    // Sweat widens the ghost from 24 to 26 while its height stays at 24.
    EXPECT_EQ(cases[1].view->size(), QSize(26, 24));
    EXPECT_EQ(cases[3].view->size(), QSize(14, 14));
    // Every view has been hidden, so no task may be left waiting.
    EXPECT_EQ(scheduler.waiting(), 0u);
    // Clearing the probe keeps this global setting from reaching later tests.
    ReduceMotion::setDesktopProbe({});
}

TEST(SpriteView, ReduceMotionStillsAWorkingGhost)
{
    TempHome home;
    ReduceMotion::setDesktopProbe([] { return std::optional<bool>(false); });
    ManualScheduler scheduler;
    auto view = SpriteView::ghost(scheduler, PixelGhost{PixelGhost::Mood::working, 2, false});
    view->show();
    EXPECT_FALSE(view->timeline().running());
    ReduceMotion::setDesktopProbe({});
}
