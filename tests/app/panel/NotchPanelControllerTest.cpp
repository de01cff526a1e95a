// The panel's state decisions, driven through the real event store with a recording presenter,
// a hand-set frontmost window and hand-made outside clicks; time moves only when told.
#include "app/panel/NotchPanelController.h"

#include "app/kit/ReduceMotion.h"
#include "app/panel/PanelTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "platform/FrontmostApp.h"
#include "platform/GlobalInput.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Two hand-set frontmost windows: with smart suppression on, the first keeps a request quiet and
// the second does not, as the suppression table checks. The numeric and boolean fields are used as
// they stand.
const FrontmostWindow kXTerm{11, 100, "XTerm", true};
const FrontmostWindow kEditor{12, 200, "Gedit", false};

class NotchPanelControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A probe that answers nothing keeps the desktop out of the reduce-motion choice, so only
        // the reduceMotion setting moves the transitions checked in the last test.
        ReduceMotion::setDesktopProbe([] { return std::optional<bool>(); });
        // A single 1280x800 screen named DP-1, which is why every expected presenter call ends in
        // "DP-1".
        ScreenProvider::setCurrent(&screens);
        fresh();
    }
    // A new store and empty settings, for each case of a table.
    void fresh()
    {
        // The controller goes before the store because it is built on a reference to *store, and
        // both go before a new store is made.
        controller.reset();
        store.reset();
        // The round counter gives every case its own settings file, so no case reads values
        // written by the one before.
        const auto settings = home.path() / ("settings-" + std::to_string(++m_round) + ".json");
        Defaults::resetShared(std::make_unique<Defaults>(QString::fromStdString(settings.string())));
        // Each case starts with nothing known in front until a test sets a window.
        frontmost.set(std::nullopt);
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        // With the store's own timers off, time moves only through the manual clock, so every
        // deadline in these tests fires exactly when advance() reaches it.
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
        panelState = std::make_unique<PanelState>();
    }
    void TearDown() override
    {
        // The teardown order mirrors fresh(): the controller holds references to the panel state
        // and the store, so it must be destroyed first.
        controller.reset();
        panelState.reset();
        store.reset();
        // The shared screen provider and probe are process-wide, so they are put back for the
        // tests that follow.
        ScreenProvider::setCurrent(nullptr);
        ReduceMotion::setDesktopProbe({});
    }

    // Builds and shows the controller. The presenter is owned by the controller, and the raw
    // pointer stays valid only while the controller lives. With inputAvailable false, the manual
    // input reports no presses.
    void start(bool inputAvailable = true)
    {
        input = std::make_unique<ManualGlobalInput>(inputAvailable);
        auto fake = std::make_unique<FakeNotchPresenter>();
        presenter = fake.get();
        NotchPanelController::Options options;
        options.presenter = std::move(fake);
        options.input = input.get();
        // The lambda reads the fixture's field when it is called, so a test moves the pointer just
        // by assigning to pointer before the controller asks.
        options.pointer = [this] { return pointer; };
        controller =
            std::make_unique<NotchPanelController>(*store, *panelState, nullptr, clock, frontmost, std::move(options));
        controller->show();
        // Settling after show() records the first decision, which ShowCompactsOnTheTargetScreen
        // expects as the lone "compact DP-1".
        settle();
    }

    // Lets the queued re-decision run, as the event loop would right after a change.
    void settle()
    {
        // Advancing by zero runs tasks already due without moving time.
        clock.advance(0);
    }
    void advance(double seconds)
    {
        clock.advance(seconds);
    }
    void set(const QString& key, const QVariant& value)
    {
        CVSettings::d().set(key, value);
        settle();
    }
    void request(const std::string& id)
    {
        store->enqueue(waitingRequest(id, clock.now()));
        // If the store settled the request itself, the panel checks that follow would test
        // nothing, so the case stops here.
        ASSERT_FALSE(store->pending().empty()) << "the store answered the request itself";
        settle();
    }
    void decideAll()
    {
        // Always takes the front entry, so the loop ends only because resolve removes each decided
        // request from pending.
        while (!store->pending().empty())
            store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
        settle();
    }
    void hover(bool inside)
    {
        presenter->setHovering(inside);
        settle();
    }
    void clickOutside(int button = 1)
    {
        // The point (100, 600) lies far below the top-centre panel on the 800-high screen, so the
        // press counts as outside it.
        input->press(GlobalButtonPress{button, QPoint(100, 600), 0});
        settle();
    }
    std::optional<bool> state() const
    {
        // Three results: nullopt when the panel is hidden (auto-hide), false when compact, true
        // when expanded.
        return controller->expanded();
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    FixedScreenProvider screens{{ScreenInfo{QStringLiteral("DP-1"), QRect(0, 0, 1280, 800), 0, 0}}};
    ManualFrontmostApp frontmost;
    std::unique_ptr<ManualGlobalInput> input;
    QPoint pointer{640, 400};
    std::unique_ptr<EventStore> store;
    std::unique_ptr<PanelState> panelState;
    std::unique_ptr<NotchPanelController> controller;
    FakeNotchPresenter* presenter = nullptr;
    int m_round = 0;
};

TEST_F(NotchPanelControllerTest, ShowCompactsOnTheTargetScreen)
{
    start();
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"compact DP-1"});
    EXPECT_EQ(state(), false);
}

TEST_F(NotchPanelControllerTest, SmartSuppressionKeepsARequestQuietWhileATerminalIsInFront)
{
    struct Case
    {
        const char* name;
        bool suppression;
        std::optional<FrontmostWindow> front;
        bool expanded;
    };
    // Suppression needs the setting on and the terminal known to be in front. An unknown frontmost
    // window does not suppress.
    for (const Case& c : {Case{"suppressed behind a terminal", true, kXTerm, false},
                          Case{"another application in front", true, kEditor, true},
                          Case{"nothing known in front", true, std::nullopt, true},
                          Case{"suppression off", false, kXTerm, true}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a new store, settings and controller, so one case's request or window
        // cannot carry over to the next.
        fresh();
        set(CVSettings::smartSuppression.key, c.suppression);
        frontmost.set(c.front);
        start();
        request("R1");
        EXPECT_EQ(state(), c.expanded);
    }
}

TEST_F(NotchPanelControllerTest, ASuppressedRequestIsRecheckedEverySecondAndOpensWhenTheTerminalGoes)
{
    frontmost.set(kXTerm);
    start();
    request("R1");
    EXPECT_EQ(state(), false);
    // Two once-a-second rechecks with the terminal still in front leave the panel compact.
    advance(1.0);
    advance(1.0);
    EXPECT_EQ(state(), false);
    EXPECT_EQ(presenter->lastCall(), "compact DP-1");

    // Switching application announces itself: the panel opens at once, not at the next second.
    frontmost.set(kEditor);
    // The frontmost change is announced to the controller, so the queued decision runs on this
    // zero-length settle.
    settle();
    EXPECT_EQ(state(), true);
    EXPECT_EQ(presenter->lastCall(), "expand DP-1");
}

TEST_F(NotchPanelControllerTest, DecidingTheLastRequestUnderThePointerCompactsUntilThePointerLeaves)
{
    start();
    request("R1");
    hover(true);
    ASSERT_EQ(state(), true);

    // Deciding the last request while hovering compacts the panel and marks that the pointer must
    // leave first. Thirty seconds later, it is still compact.
    decideAll();
    EXPECT_EQ(state(), false);
    EXPECT_TRUE(controller->needsHoverExit());
    advance(30);
    EXPECT_EQ(state(), false) << "the pointer never left, so it must not reopen";

    hover(false);
    EXPECT_FALSE(controller->needsHoverExit());
    // Leaving clears the mark, so entering again expands the panel as usual.
    hover(true);
    EXPECT_EQ(state(), true);
}

TEST_F(NotchPanelControllerTest, DwellTimeComesFromTheSettingWithAFloorAndACeiling)
{
    struct Case
    {
        const char* name;
        std::optional<QVariant> stored;
        double dwell;
    };
    // Missing, zero and negative values fall back to 5 s. A whole number is read as seconds (8
    // becomes 8.0). 1e300 is cut to 86400, one day.
    for (const Case& c : {Case{"missing", std::nullopt, 5.0},
                          Case{"zero", QVariant(0.0), 5.0},
                          Case{"negative", QVariant(-3.0), 5.0},
                          Case{"two and a half", QVariant(2.5), 2.5},
                          Case{"a whole number", QVariant(qint64(8)), 8.0},
                          Case{"beyond a day", QVariant(1e300), 86400.0}}) {
        SCOPED_TRACE(c.name);
        fresh();
        set(CVSettings::collapseOnLeave.key, false);
        if (c.stored)
            set(CVSettings::dwellSeconds.key, *c.stored);
        start();
        hover(true);
        ASSERT_EQ(state(), true);
        // The pointer resting on the panel keeps it, typing in the palette or not.
        EXPECT_FALSE(controller->dwellDeadline());
        // For example, the "beyond a day" case waits 86460 s under the pointer and must stay open.
        advance(c.dwell + 60);
        EXPECT_EQ(state(), true) << "the panel collapsed under the pointer";
        // The dwell runs from the moment the pointer leaves.
        const double left = clock.now();
        hover(false);
        ASSERT_TRUE(controller->dwellDeadline());
        // The deadline is measured from the moment of leaving, for example left + 2.5 in the "two
        // and a half" case.
        EXPECT_DOUBLE_EQ(*controller->dwellDeadline() - left, c.dwell);
        // Stopping 0.01 s before the deadline and then stepping 0.02 s brackets it tightly from
        // both sides.
        advance(c.dwell - 0.01);
        EXPECT_EQ(state(), true);
        advance(0.02);
        EXPECT_EQ(state(), false);
        EXPECT_EQ(presenter->lastCall(), "compact DP-1");
    }
}

TEST_F(NotchPanelControllerTest, LeavingTheExpandedPanelCollapsesItOnlyWithCollapseOnLeave)
{
    for (const bool collapseOnLeave : {true, false}) {
        SCOPED_TRACE(collapseOnLeave ? "collapse on leave" : "stay after leaving");
        fresh();
        set(CVSettings::collapseOnLeave.key, collapseOnLeave);
        start();
        hover(true);
        ASSERT_EQ(state(), true);
        hover(false);
        EXPECT_EQ(state(), !collapseOnLeave);
        // A deadline exists only when leaving does not collapse at once.
        EXPECT_EQ(controller->dwellDeadline().has_value(), !collapseOnLeave);
        // Five seconds is the default dwell, so both branches end compact.
        advance(5.0);
        EXPECT_EQ(state(), false);
    }
}

TEST_F(NotchPanelControllerTest, OpenStaysExpandedForItsSecondsWhateverThePointerDoes)
{
    for (const bool collapseOnLeave : {true, false}) {
        SCOPED_TRACE(collapseOnLeave ? "collapse on leave" : "stay after leaving");
        fresh();
        set(CVSettings::collapseOnLeave.key, collapseOnLeave);
        start();
        controller->open(20);
        settle();
        hover(true);
        hover(false);
        // Inside the 20 s hold, hovering in and out neither collapses the panel nor starts a
        // dwell.
        advance(19.5);
        EXPECT_EQ(state(), true);
        EXPECT_FALSE(controller->dwellDeadline());
        advance(1.0); // the hold has ended and the next second's re-check has run
        if (collapseOnLeave) {
            EXPECT_EQ(state(), false);
        } else {
            EXPECT_EQ(state(), true) << "sticky without collapse on leave";
            // When the hold ends without collapse on leave, a dwell of the default 5 s starts
            // instead.
            ASSERT_TRUE(controller->dwellDeadline());
            advance(5.0);
            EXPECT_EQ(state(), false);
        }
        EXPECT_FALSE(panelState->hovering());
    }
}

TEST_F(NotchPanelControllerTest, OpenRefusesATimeThatIsNotANumberAndCutsHugeOnesToADay)
{
    start();
    // NaN is refused outright: the panel stays compact and no presenter call follows the first
    // compact.
    controller->open(std::numeric_limits<double>::quiet_NaN());
    settle();
    EXPECT_EQ(state(), false);
    EXPECT_EQ(presenter->calls, std::vector<std::string>{"compact DP-1"});

    for (const double seconds : {std::numeric_limits<double>::infinity(), 1e308}) {
        SCOPED_TRACE(seconds);
        controller->open(seconds);
        settle();
        EXPECT_EQ(state(), true);
        // Both infinity and 1e308 are cut to a one-day hold: at 86399 s the panel is still open,
        // and at 86401 s it is closed.
        advance(86400.0 - 1);
        EXPECT_EQ(state(), true);
        advance(2.0);
        EXPECT_EQ(state(), false) << "the hold ends after a day";
    }
}

TEST_F(NotchPanelControllerTest, AnOutsideClickCollapsesOnlyWhenNothingWaits)
{
    start();
    controller->open(20);
    settle();
    // A right click (button 3) outside still counts, and it also clears the hovering flag.
    clickOutside(3);
    EXPECT_EQ(state(), false);
    EXPECT_EQ(presenter->lastCall(), "compact DP-1");
    EXPECT_FALSE(panelState->hovering());

    request("R1");
    ASSERT_EQ(state(), true);
    clickOutside(1);
    EXPECT_EQ(state(), true) << "a waiting request keeps the panel open";

    // The request is decided and the pointer moved off, so the next open() starts from a plain
    // compact panel.
    decideAll();
    hover(false);
    controller->open(20);
    settle();
    // A click on the panel itself, a middle click and a wheel turn are not outside clicks.
    input->press(GlobalButtonPress{1, presenter->frame.center(), 0});
    input->press(GlobalButtonPress{2, QPoint(10, 700), 0});
    input->press(GlobalButtonPress{4, QPoint(10, 700), 0});
    settle();
    EXPECT_EQ(state(), true);
}

TEST_F(NotchPanelControllerTest, WithoutGlobalInputLosingTheKeyboardCollapses)
{
    start(false);
    controller->open(20);
    settle();
    input->press(GlobalButtonPress{1, QPoint(10, 700), 0});
    settle();
    EXPECT_EQ(state(), true) << "an unavailable input reports nothing";
    // Without global input, the presenter's deactivated signal is the only way an outside click
    // becomes known.
    emit presenter->deactivated();
    settle();
    EXPECT_EQ(state(), false);
}

TEST_F(NotchPanelControllerTest, AutoHideHidesWhileIdleAndTheFirstRequestBringsThePanelBack)
{
    set(CVSettings::autoHideWhenIdle.key, true);
    start();
    panelState->setShowWidgets(false); // any announcement makes it decide
    hover(false);
    // Auto-hide with nothing waiting and no pointer hides the panel, which state() reports as
    // nullopt.
    EXPECT_EQ(state(), std::nullopt);
    EXPECT_EQ(presenter->lastCall(), "hide");

    // A request while hidden goes straight to expanded, not through compact.
    request("R1");
    EXPECT_EQ(state(), true);
    EXPECT_EQ(presenter->lastCall(), "expand DP-1");
}

TEST_F(NotchPanelControllerTest, APrivacyHoldCompactsAsIfTheRequestsWereGone)
{
    start();
    request("R1");
    ASSERT_EQ(state(), true);
    store->setPrivacyHold(true);
    settle();
    EXPECT_EQ(state(), false);
    // The hold suppresses the request for as long as it lasts; three seconds of rechecks do not
    // reopen the panel.
    advance(3.0);
    EXPECT_EQ(state(), false);

    store->setPrivacyHold(false);
    settle();
    EXPECT_EQ(state(), true);
}

TEST_F(NotchPanelControllerTest, AHoldOutlivesTheLastDecision)
{
    // Decided inside a panel opened for 20 s: it stays open for the rest of the hold instead of
    // snapping shut and bouncing open again at the next pass.
    start();
    controller->open(20);
    settle();
    request("R1");
    // The call count before the decision lets the test prove that no presenter call happened at
    // all.
    const auto callsBefore = presenter->calls.size();
    decideAll();
    advance(1.0);
    EXPECT_EQ(state(), true);
    EXPECT_EQ(presenter->calls.size(), callsBefore) << "no compact-then-expand bounce";
    EXPECT_FALSE(controller->needsHoverExit());
    // That makes 21 s past open(20), so the hold has ended and the panel compacts.
    advance(20.0);
    EXPECT_EQ(state(), false);
}

TEST_F(NotchPanelControllerTest, CollapseNowClosesThePagesAndEndsHoldAndDwell)
{
    set(CVSettings::collapseOnLeave.key, false);
    start();
    panelState->setShowWidgets(true);
    hover(true);
    ASSERT_EQ(state(), true);
    controller->collapseNow();
    settle();
    EXPECT_EQ(state(), false);
    EXPECT_FALSE(panelState->showWidgets());
    EXPECT_FALSE(panelState->showTray());
    EXPECT_FALSE(controller->dwellDeadline());
    // As after deciding under the pointer, the panel reopens only after the pointer has left and
    // come back.
    EXPECT_TRUE(controller->needsHoverExit()) << "the pointer is still on the panel";
    hover(false);
    hover(true);
    EXPECT_EQ(state(), true);
}

TEST_F(NotchPanelControllerTest, AFileDragOpensTheTrayOncePerDragAndClosesItUnlessDroppedOnThePanel)
{
    start();
    // (640, 100) lies near the top centre of the screen. (640, 500) is too far down to count.
    const QPointF inZone(640, 100);
    // One move is in range but carries no files and the other carries files but is out of range,
    // so neither opens the tray.
    controller->fileDragMoved(QPointF(640, 500), true);
    controller->fileDragMoved(inZone, false);
    settle();
    EXPECT_FALSE(panelState->showTray()) << "too far, then no files";

    panelState->setShowWidgets(true);
    // Opening the tray replaces the widgets page and expands the panel.
    controller->fileDragMoved(inZone, true);
    settle();
    EXPECT_TRUE(panelState->showTray());
    EXPECT_FALSE(panelState->showWidgets());
    EXPECT_EQ(state(), true);

    // The user closes the tray mid-drag: the same drag does not open it again.
    panelState->setShowTray(false);
    // Called without settle, the check shows the refusal is immediate.
    controller->fileDragMoved(inZone, true);
    EXPECT_FALSE(panelState->showTray());

    // Released elsewhere: the tray closes 0.9 s later.
    panelState->setShowTray(true);
    // fileDragEnded reads the pointer through the lambda, so moving it here decides where the drop
    // landed.
    pointer = QPoint(100, 700);
    controller->fileDragEnded();
    // Still open at 0.85 s, closed by 0.95 s, which brackets the 0.9 s delay.
    advance(0.85);
    EXPECT_TRUE(panelState->showTray());
    advance(0.1);
    EXPECT_FALSE(panelState->showTray());

    // Released over the panel: the tray stays.
    controller->fileDragMoved(inZone, true);
    // The frame centre is on the panel, so no close is scheduled.
    pointer = presenter->frame.center();
    controller->fileDragEnded();
    advance(1.0);
    EXPECT_TRUE(panelState->showTray());

    // A tray already open: the drag neither reopens nor closes it.
    controller->fileDragMoved(inZone, true);
    pointer = QPoint(100, 700);
    controller->fileDragEnded();
    advance(1.0);
    EXPECT_TRUE(panelState->showTray());
}

TEST_F(NotchPanelControllerTest, StyleMotionIsWrittenOnlyWhenStyleOrReduceMotionChange)
{
    start();
    // Starting the controller writes the transitions once, for the classic style without reduced
    // motion.
    EXPECT_EQ(presenter->transitionWrites, 1);
    EXPECT_EQ(presenter->transitions(), PanelTransitions::forStyle(CVInterfaceStyle::classic, false));

    set(CVSettings::dwellSeconds.key, 3.0);
    EXPECT_EQ(presenter->transitionWrites, 1) << "an unrelated setting leaves the motion alone";

    set(CVSettings::interfaceStyle.key, QStringLiteral("aurora"));
    EXPECT_EQ(presenter->transitionWrites, 2);
    EXPECT_EQ(presenter->transitions(), PanelTransitions::forStyle(CVInterfaceStyle::aurora, false));

    set(CVSettings::reduceMotion.key, true);
    EXPECT_EQ(presenter->transitionWrites, 3);
    EXPECT_EQ(presenter->transitions(), PanelTransitions::forStyle(CVInterfaceStyle::aurora, true));
}

} // namespace
