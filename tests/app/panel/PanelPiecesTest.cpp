// The panel's small pure pieces: the screen it goes on, its motion per style, the file-drag
// zone, the lock-screen space's calls and the gate on decisions.
#include "app/kit/CVInterfaceStyle.h"
#include "app/panel/DecisionGate.h"
#include "app/panel/FileDragZone.h"
#include "app/panel/LockScreenSpace.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/NotchWindow.h"
#include "app/panel/PanelTestSupport.h"
#include "app/panel/PanelTransitions.h"
#include "app/prefs/CVSettings.h"
#include "app/services/AwayTracker.h"
#include "platform/PresenceEvents.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Builds a ScreenInfo whose notch height defaults to 0. The fourth field is 200 only when a notch
// is given and 0 otherwise, so a call without a notch gives an unnotched screen.
ScreenInfo screen(const char* id, QRect frame, int notch = 0)
{
    return ScreenInfo{QString::fromUtf8(id), frame, notch, notch > 0 ? 200 : 0};
}

// A screen is picked in this order: a present screen whose name equals the stored display ID, then
// a notched screen, then the screen at the main index, then the first screen, and nothing when
// there are no screens. With two screens of the same name, the first in the list wins. An empty
// stored ID does not match a screen whose name is empty.
TEST(PanelScreenTest, TheChosenDisplayThenTheNotchedOneThenTheMainOne)
{
    TempHome home;
    const auto laptop = screen("eDP-1", QRect(0, 0, 1512, 982), 38);
    const auto external = screen("HDMI-1", QRect(1512, 0, 2560, 1440));
    const auto unnamedA = screen("", QRect(0, 0, 800, 600));
    const auto twinA = screen("DELL", QRect(0, 0, 1920, 1080));
    const auto twinB = screen("DELL", QRect(1920, 0, 1920, 1080));
    // main is an index into screens, not a screen. An absent chosen removes the settings key,
    // while an empty QString stores an empty value; the cases below use both.
    struct Case
    {
        const char* name;
        std::vector<ScreenInfo> screens;
        std::optional<std::size_t> main;
        std::optional<QString> chosen;
        std::optional<ScreenInfo> expected;
    };
    for (const Case& c : {
             Case{"nothing chosen: the notched screen, not the main one", {external, laptop}, 0, std::nullopt, laptop},
             Case{"the chosen display", {laptop, external}, 0, QStringLiteral("HDMI-1"), external},
             Case{"a chosen display that is gone: the notched one",
                  {external, laptop},
                  0,
                  QStringLiteral("DP-9"),
                  laptop},
             Case{
                 "gone and no notch anywhere: the main screen", {twinA, external}, 1, QStringLiteral("DP-9"), external},
             Case{"two screens of one name: the first", {external, twinA, twinB}, 0, QStringLiteral("DELL"), twinA},
             Case{"an empty choice never picks a screen without a name", {unnamedA, external}, 1, QString(), external},
             Case{"no main screen: the first one", {twinA, twinB}, std::nullopt, std::nullopt, twinA},
             Case{"no screens at all", {}, std::nullopt, std::nullopt, std::nullopt},
         }) {
        // The trace names the case, so a failure inside the loop points at the case that broke.
        SCOPED_TRACE(c.name);
        // The provider lives only for one turn of the loop. It is installed here and cleared at
        // the end of the turn so that the current pointer never outlives it.
        FixedScreenProvider provider(c.screens, c.main);
        ScreenProvider::setCurrent(&provider);
        // Every case writes or removes the key, so no case reads a choice left over from the case
        // before it.
        if (c.chosen)
            CVSettings::d().set(CVSettings::notchDisplayID.key, *c.chosen);
        else
            CVSettings::d().remove(CVSettings::notchDisplayID.key);
        EXPECT_EQ(NotchPanelController::targetScreen(), c.expected);
        // Both calls are checked against the same expected screen, so the panel and the settings
        // must resolve a screen by one rule.
        EXPECT_EQ(CVSettings::notchScreen(), c.expected) << "one rule for the panel and the settings";
        ScreenProvider::setCurrent(nullptr);
    }
}

// With false as the second argument, opening comes from the style itself while closing and
// conversion come from the table below. With true, all three become easeOut(0.1).
// skipIntermediateHides is false in both variants.
TEST(PanelTransitionsTest, EachStyleMovesInItsOwnManner)
{
    using Spec = AnimationSpec;
    struct Case
    {
        CVInterfaceStyle style;
        Spec closing;
        Spec conversion;
    };
    for (const Case& c : {Case{CVInterfaceStyle::classic, Spec::spring(0.26, 0.92), Spec::spring(0.34, 0.85)},
                          Case{CVInterfaceStyle::focus, Spec::easeOut(0.2), Spec::easeInOut(0.2)},
                          Case{CVInterfaceStyle::aurora, Spec::easeOut(0.2), Spec::spring(0.38, 0.96)},
                          Case{CVInterfaceStyle::studio, Spec::easeOut(0.2), Spec::easeOut(0.18)}}) {
        SCOPED_TRACE(c.style.rawValue().toStdString());
        const auto moving = PanelTransitions::forStyle(c.style, false);
        EXPECT_EQ(moving.opening, c.style.openingAnimation());
        EXPECT_EQ(moving.closing, c.closing);
        EXPECT_EQ(moving.conversion, c.conversion);
        EXPECT_FALSE(moving.skipIntermediateHides);

        const auto still = PanelTransitions::forStyle(c.style, true);
        for (const auto& animation : {still.opening, still.closing, still.conversion})
            EXPECT_EQ(animation, Spec::easeOut(0.1));
        EXPECT_FALSE(still.skipIntermediateHides);
    }
}

// Coordinates are global, and each check is made against the given frame. A pointer opens the tray
// only when files are dragged, its y lies from the frame's top up to but not including 140 below
// it, and its x lies less than 320 from the frame's horizontal centre.
TEST(FileDragZoneTest, StrictlyWithin140BelowTheTopAnd320FromTheCentre)
{
    const QRect first(0, 0, 1280, 800);
    // Its centre is at x 1280 + 960 = 2240 and its top at y 200. So y 339.9 opens and y 340 does
    // not, x 1920 (exactly 320 left of the centre) fails, and x 1920.1 opens.
    const QRect second(1280, 200, 1920, 1080); // to the right, its top lower than the first's
    struct Case
    {
        const char* name;
        QRect frame;
        QPointF pointer;
        bool files;
        bool opens;
    };
    for (const Case& c : {
             // The top edge itself counts: y equal to the frame's top opens. For the first screen
             // the centre is x 640, so x 320.1 opens and x 320 does not.
             Case{"at the centre of the top edge", first, {640, 0}, true, true},
             Case{"139.9 below the top", first, {640, 139.9}, true, true},
             Case{"140 below the top", first, {640, 140}, true, false},
             Case{"319.9 left of the centre", first, {320.1, 50}, true, true},
             Case{"320 left of the centre", first, {320, 50}, true, false},
             Case{"320 right of the centre", first, {960, 50}, true, false},
             Case{"no files", first, {640, 50}, false, false},
             Case{"second screen, 139.9 below its top", second, {2240, 339.9}, true, true},
             Case{"second screen, 140 below its top", second, {2240, 340}, true, false},
             Case{"second screen, 320 from its centre", second, {1920, 250}, true, false},
             Case{"second screen, 319.9 from its centre", second, {1920.1, 250}, true, true},
             Case{"the first screen's zone is not the second's", second, {640, 50}, true, false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileDragZone::opensTray(c.pointer, c.frame, c.files), c.opens);
    }
}

// Construction creates a space, sets its level and shows it. Each attach first removes the window
// attached before it. A detach with nothing attached makes no call. Destruction hides and then
// destroys the space.
TEST(LockScreenSpaceTest, CallsTheWindowServerInOrder)
{
    RecordingWindowServerSpaces spaces;
    {
        LockScreenSpace space(spaces);
        // The recorder's first space is 7 here and the next one is 8, as the checks below expect.
        EXPECT_EQ(spaces.calls, (std::vector<std::string>{"create", "level 7 2147483647", "show 7"}));
        // The log is cleared after each step so that every check sees only the calls of its own
        // step.
        spaces.calls.clear();

        space.detach();
        EXPECT_TRUE(spaces.calls.empty()) << "nothing attached: no call";

        space.attach(WindowServerSpaces::WindowNumber{42});
        space.attach(WindowServerSpaces::WindowNumber{43});
        EXPECT_EQ(spaces.calls, (std::vector<std::string>{"add 42 to 7", "remove 42 from 7", "add 43 to 7"}));
        EXPECT_EQ(space.attached(), 43);
        spaces.calls.clear();

        // A number the space could never take out again is not put in.
        space.attach(WindowServerSpaces::WindowNumber{1} << 40);
        // The oversized number is refused, but the old window 43 is still removed first, and
        // afterwards attached() reports nothing.
        EXPECT_EQ(spaces.calls, (std::vector<std::string>{"remove 43 from 7"}));
        EXPECT_FALSE(space.attached());
        spaces.calls.clear();

        space.attach(WindowServerSpaces::WindowNumber{44});
        space.detach();
        // Clearing here leaves only the destructor's calls in the log.
        spaces.calls.clear();
    }
    EXPECT_EQ(spaces.calls, (std::vector<std::string>{"hide 7", "destroy 7"})) << "teardown does not detach";

    // Off and on again: a fresh space.
    LockScreenSpace again(spaces);
    // The log was not cleared after teardown, so indices 0 and 1 still hold "hide 7" and "destroy
    // 7", and the new space's calls start at index 2.
    EXPECT_EQ(spaces.calls.at(2), "create");
    EXPECT_EQ(spaces.calls.at(3), "level 8 2147483647");
}

// Decisions are allowed only while the screen is unlocked and no privacy hold is on. Display sleep
// and wake do not count as lock changes. changed fires only when the allowed value flips: false on
// the lock, true when the hold is lifted.
TEST(DecisionGateTest, DecisionsStopWhileTheScreenIsLockedOrAPrivacyHoldIsOn)
{
    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    fs::create_directories(CVPaths::data());
    auto options = EventStore::Options::standard();
    // With timers off, the store does nothing on its own; only the calls below change it.
    options.startTimers = false;
    EventStore store(clock, options);
    DecisionGate gate(store);
    auto events = std::make_unique<ManualPresenceEvents>();
    // The tracker takes ownership of the events. The raw pointer is kept to send events while the
    // tracker is alive.
    auto* presence = events.get();
    AwayTracker away(clock, std::move(events));
    // The lock callback is wired before start() so that the first lock event already reaches the
    // gate.
    away.onLockChange = [&gate](bool locked) { gate.setScreenLocked(locked); };
    away.start();
    std::vector<bool> announced;
    QObject::connect(&gate, &DecisionGate::changed, [&announced](bool allowed) { announced.push_back(allowed); });

    EXPECT_TRUE(gate.decisionsAllowed());
    presence->send(PresenceEvents::Event::screensSlept);
    EXPECT_TRUE(gate.decisionsAllowed()) << "dark displays are not a locked screen";
    presence->send(PresenceEvents::Event::screenLocked);
    EXPECT_FALSE(gate.decisionsAllowed());
    EXPECT_TRUE(away.screenLocked());
    presence->send(PresenceEvents::Event::screensWoke);
    EXPECT_FALSE(gate.decisionsAllowed()) << "waking the displays does not unlock";
    store.setPrivacyHold(true);
    // Unlocking while the hold is on leaves the allowed value at false, so no change is announced
    // here.
    presence->send(PresenceEvents::Event::screenUnlocked);
    EXPECT_FALSE(gate.decisionsAllowed()) << "the privacy hold still stands";
    store.setPrivacyHold(false);
    EXPECT_TRUE(gate.decisionsAllowed());
    EXPECT_EQ(announced, (std::vector<bool>{false, true}));
}

TEST(NotchWindowTest, APartRepaintedAloneHasThePixelsOfTheWholeOutline)
{
    // A small repaint clear of the rounded corners takes a cheaper road than the whole outline;
    // parts that touch a corner take the outline's. Either way the pixels are the outline's.
    NotchWindow window;
    window.setCornerRadius(10);
    window.resize(300, 60);
    // Renders only the given region into a window-sized, fully transparent image, so pixel
    // positions match the window's.
    auto draw = [&](const QRegion& part) {
        QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The part is drawn where it lies in the window.
        window.render(&image, part.boundingRect().topLeft(), part, QWidget::RenderFlags());
        return image;
    };
    const QImage whole = draw(QRegion(window.rect()));
    // These preconditions fix what the outline looks like: the centre is opaque black, and with a
    // radius of 10 the bottom-left pixel is clear.
    ASSERT_EQ(whole.pixelColor(150, 30), QColor(Qt::black));
    ASSERT_EQ(whole.pixelColor(0, 59).alpha(), 0) << "the bottom corners are round";
    const struct
    {
        const char* name;
        QRect part;
    } cases[] = {
        {"a compact view's frame in the middle", QRect(20, 10, 34, 35)},
        {"the whole top band", QRect(0, 0, 300, 50)},
        {"the middle down to the bottom edge", QRect(10, 0, 280, 60)},
        {"the bottom left corner", QRect(0, 40, 40, 20)},
        {"the bottom right corner", QRect(280, 45, 20, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage part = draw(QRegion(c.part));
        // This compares the pixel data of the part's rectangle in the partial render with the same
        // rectangle in the full render.
        EXPECT_TRUE(part.copy(c.part) == whole.copy(c.part));
        int outside = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                outside += !c.part.contains(x, y) && part.pixelColor(x, y).alpha() != 0;
        EXPECT_EQ(outside, 0) << "nothing is drawn outside the part";
    }
}

} // namespace
