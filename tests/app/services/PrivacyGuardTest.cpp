/*
 * Tests for PrivacyGuard, which decides whether to hold, as reported by isSharing, from a
 * screen-share probe, a Focus probe and two settings. The fixture installs fresh shared Defaults
 * on a temporary file, so each test starts from the default settings and changes them through
 * CVSettings. The fake probes move into the guard, but the fixture keeps raw pointers to them so
 * tests can change what they report. Checks run when the manual scheduler is advanced, or, for a
 * watchable probe, when one of its report callbacks is called, and every reported hold state is
 * collected in m_changes.
 */
#include "app/services/PrivacyGuard.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/base/Scheduler.h"
#include "platform/FocusProbe.h"
#include "platform/ScreenShareProbe.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvelle;

namespace
{

// What the guard sees at one check.
struct Situation
{
    // By default the screen-share guard is on, the Focus guard is off, nothing is shared, the
    // window list can be read but is empty, and Focus is off.
    bool guardOn = true;
    bool focusGuardOn = false;
    bool sessionShared = false;
    // An empty vector is a list that holds no windows, while nullopt means no list could be read.
    // The tests expect neither to count as sharing.
    std::optional<std::vector<std::string>> windows = std::vector<std::string>{};
    bool focusOn = false;
};

class PrivacyGuardTest : public ::testing::Test
{
protected:
    // Defaults is replaced before the guard exists. m_folder is declared first, so its path is
    // ready here. The raw probe pointers are taken before the unique_ptrs move into the guard.
    PrivacyGuardTest()
    {
        Defaults::resetShared(
            std::make_unique<Defaults>(QString::fromStdString((m_folder / "Corvelle.json").string())));
        auto sharing = std::make_unique<FixedScreenShareProbe>();
        auto focus = std::make_unique<FixedFocusProbe>();
        m_sharing = sharing.get();
        m_focus = focus.get();
        m_guard = std::make_unique<PrivacyGuard>(m_clock, std::move(sharing), std::move(focus));
        m_guard->onChange = [this](bool holding) { m_changes.push_back(holding); };
    }
    // Destroys the guard first, while the shared Defaults it was built alongside are still
    // installed.
    ~PrivacyGuardTest() override
    {
        m_guard.reset();
        Defaults::resetShared();
    }

    // Writes both settings through their keys and changes the fake probes directly. The guard only
    // notices at its next check.
    void set(const Situation& s)
    {
        CVSettings::d().set(CVSettings::screenShareGuard.key, s.guardOn);
        CVSettings::d().set(CVSettings::focusGuard.key, s.focusGuardOn);
        m_sharing->sessionShared = s.sessionShared;
        m_sharing->windowNames = s.windows;
        m_focus->active = s.focusOn;
    }

    corvelle::testing::ScopedTempDir m_folder{"cv-privacy"};
    ManualScheduler m_clock;
    FixedScreenShareProbe* m_sharing = nullptr;
    FixedFocusProbe* m_focus = nullptr;
    std::unique_ptr<PrivacyGuard> m_guard;
    std::vector<bool> m_changes;
};

// A window list in which one name carries a sharing indicator.
const std::vector<std::string> kZoom{"Terminal", "Zoom Share Toolbar"};

} // namespace

// The cases show that matching ignores case and allows text around the indicator. The words must
// come in their order and be separated by a space, and "Screen Sharing" counts only when followed
// by "bar".
TEST(PrivacyGuard, RecognisesSharingIndicatorsByName)
{
    struct Case
    {
        const char* name;
        std::string windowName;
        bool expected;
    };
    const Case cases[] = {
        {"zoom toolbar", "zoom share", true},
        {"capitals", "ZOOM Share Toolbar", true},
        {"inside other words", "Meeting - Sharing Indicator (1)", true},
        {"screen sharing bar", "screen sharing bar", true},
        {"webex", "Cisco Webex Share", true},
        {"empty", "", false},
        {"zoom alone", "Zoom Meeting", false},
        {"words swapped", "share zoom", false},
        {"no space", "zoomshare", false},
        {"screen sharing without bar", "Screen Sharing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrivacyGuard::nameShowsSharing(c.windowName), c.expected);
    }
}

// The session flag alone is enough, even when no window list can be read. Otherwise any one
// matching window name is enough, and unnamed windows never match.
TEST(PrivacyGuard, DetectsSharingFromTheSessionOrAnyWindow)
{
    struct Case
    {
        const char* name;
        bool sessionShared;
        std::optional<std::vector<std::string>> windows;
        bool expected;
    };
    const Case cases[] = {
        {"session says shared", true, std::nullopt, true},
        {"no window list", false, std::nullopt, false},
        {"no windows", false, std::vector<std::string>{}, false},
        {"unnamed windows only", false, std::vector<std::string>{"", ""}, false},
        {"indicator among others", false, std::vector<std::string>{"", "Editor", "webex share"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedScreenShareProbe probe;
        probe.sessionShared = c.sessionShared;
        probe.windowNames = c.windows;
        EXPECT_EQ(PrivacyGuard::detectSharing(probe), c.expected);
    }
}

// Each case first reaches holdingBefore by starting the guard with kZoom or with no windows, since
// start checks at once. A single advance of 5 s then runs exactly one check. A flip must be
// reported exactly once, and a state that stays the same must not be reported. heldForDoNotDisturb
// is true only when Focus alone holds, and sharing outranks it.
TEST_F(PrivacyGuardTest, PollDecidesTheHoldAndReportsOnlyChanges)
{
    struct Case
    {
        const char* name;
        bool holdingBefore;
        Situation now;
        bool expected;
        bool doNotDisturb = false;
    };
    const Case cases[] = {
        {"guard off turns the hold off", true, {.guardOn = false, .windows = kZoom}, false},
        {"guard off ignores Focus", true, {.guardOn = false, .focusGuardOn = true, .focusOn = true}, false},
        {"guard off stays off while sharing", false, {.guardOn = false, .windows = kZoom}, false},
        {"sharing window turns it on", false, {.windows = kZoom}, true},
        {"session sharing turns it on", false, {.sessionShared = true}, true},
        {"sharing keeps it on", true, {.windows = kZoom}, true},
        {"sharing wins over Focus off", false, {.focusGuardOn = true, .windows = kZoom, .focusOn = false}, true},
        {"sharing named over Focus on", false, {.focusGuardOn = true, .windows = kZoom, .focusOn = true}, true},
        {"Focus with its guard on", false, {.focusGuardOn = true, .focusOn = true}, true, true},
        {"Focus over when guarded", true, {.focusGuardOn = true, .focusOn = false}, false},
        {"Focus ignored without its guard", false, {.focusOn = true}, false},
        {"sharing over", true, {}, false},
        {"window list unavailable", true, {.windows = std::nullopt}, false},
        {"nothing, nothing", false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reach the state before the case through the guard itself.
        set(Situation{.windows = c.holdingBefore ? kZoom : std::vector<std::string>{}});
        m_guard->start();
        ASSERT_EQ(m_guard->isSharing(), c.holdingBefore);
        m_changes.clear();

        set(c.now);
        m_clock.advance(5);
        EXPECT_EQ(m_guard->isSharing(), c.expected);
        EXPECT_EQ(m_guard->heldForDoNotDisturb(), c.doNotDisturb);
        if (c.expected == c.holdingBefore)
            EXPECT_TRUE(m_changes.empty());
        else
            EXPECT_EQ(m_changes, std::vector<bool>{c.expected});
    }
}

// A change in the reason also counts as a change. When sharing starts while Focus stays on,
// onChange fires true a second time and heldForDoNotDisturb turns false.
TEST_F(PrivacyGuardTest, SaysWhetherDoNotDisturbOrASharedScreenHolds)
{
    set({.focusGuardOn = true, .focusOn = true});
    m_guard->start();
    EXPECT_EQ(m_changes, std::vector<bool>{true});
    EXPECT_TRUE(m_guard->heldForDoNotDisturb());

    // Sharing starts while do-not-disturb stays on: still held, now for the shared screen.
    set({.focusGuardOn = true, .windows = kZoom, .focusOn = true});
    m_clock.advance(5);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, true}));
    EXPECT_FALSE(m_guard->heldForDoNotDisturb());

    set({});
    m_clock.advance(5);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, true, false}));
    EXPECT_FALSE(m_guard->heldForDoNotDisturb());
}

// No check happens at 4.9 s; the one at 5.0 s ends the hold. Later, Focus under its guard holds
// again. Switching the screen-share guard off then ends the hold even though Focus stays on, and
// the extra 5 s adds nothing.
TEST_F(PrivacyGuardTest, ChecksAtStartAndEveryFiveSeconds)
{
    set({.windows = kZoom});
    m_guard->start();
    EXPECT_EQ(m_changes, std::vector<bool>{true}) << "the first check runs at once";

    set({});
    m_clock.advance(4.9);
    EXPECT_TRUE(m_guard->isSharing());
    m_clock.advance(0.1);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false}));

    // Focus on with its guard, then the screen-share guard switched off while Focus stays on.
    set({.focusGuardOn = true, .focusOn = true});
    m_clock.advance(5);
    set({.guardOn = false, .focusGuardOn = true, .focusOn = true});
    m_clock.advance(5);
    m_clock.advance(5);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false, true, false}));
}

// With nothing stored, kZoom makes the guard hold, because the screen-share guard defaults to on.
// Once the windows are gone the active Focus does not keep the hold, because the Focus guard
// defaults to off.
TEST_F(PrivacyGuardTest, ReadsTheGuardSettingsWithTheirDefaults)
{
    // No settings stored: the screen-share guard is on, the Focus guard off.
    m_sharing->windowNames = kZoom;
    m_focus->active = true;
    m_guard->start();
    EXPECT_TRUE(m_guard->isSharing());
    m_sharing->windowNames = std::vector<std::string>{};
    m_clock.advance(5);
    EXPECT_FALSE(m_guard->isSharing());
}

// Destroying the guard takes its one waiting timer off the clock, so the advance afterwards cannot
// call into a guard that no longer exists.
TEST_F(PrivacyGuardTest, StopsCheckingWhenGone)
{
    m_guard->start();
    EXPECT_EQ(m_clock.waiting(), 1U);
    m_guard.reset();
    EXPECT_EQ(m_clock.waiting(), 0U);
    m_clock.advance(10);
}

// When the probe can be watched, start hands it a report callback and arms no timer. A change in
// the windows therefore goes unnoticed, even after 60 s, until reportChange is called. Writing a
// setting also triggers a check, and that ends the hold at once.
TEST_F(PrivacyGuardTest, WhereTheWindowsAreWatchedChecksOnlyOnChanges)
{
    m_sharing->watchable = true;
    m_guard->start();
    ASSERT_TRUE(m_sharing->report);
    EXPECT_EQ(m_clock.waiting(), 0U) << "no timer while the windows are watched";

    // A sharing toolbar appears: nothing is noticed until the watch reports the change.
    m_sharing->windowNames = kZoom;
    m_clock.advance(60);
    EXPECT_TRUE(m_changes.empty());
    m_sharing->reportChange();
    EXPECT_EQ(m_changes, std::vector<bool>{true});

    m_sharing->windowNames = std::vector<std::string>{};
    m_sharing->reportChange();
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false}));

    // A setting written counts as a change: turning the guard off ends a hold at once.
    m_sharing->windowNames = kZoom;
    m_sharing->reportChange();
    CVSettings::d().set(CVSettings::screenShareGuard.key, false);
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false, true, false}));
}

// reportSession is a separate callback for the session's own sharing. Calling it runs a check at
// once, whatever the window list holds.
TEST_F(PrivacyGuardTest, TheDesktopsOwnSharingIsFollowedAsItChanges)
{
    // The session's own sharing (the desktop's screen casts) reports its changes; nothing waits
    // for a window to change or a poll to come.
    m_sharing->watchable = true;
    m_guard->start();
    ASSERT_TRUE(m_sharing->reportSession);
    m_sharing->sessionShared = true;
    m_sharing->reportSession();
    EXPECT_EQ(m_changes, std::vector<bool>{true});
    m_sharing->sessionShared = false;
    m_sharing->reportSession();
    EXPECT_EQ(m_changes, (std::vector<bool>{true, false}));
}

// Starting a second time ends the earlier watch once, which raises `unwatched` by one. The
// callbacks installed by the new start still reach the guard.
TEST_F(PrivacyGuardTest, StartingAgainEndsTheOldWatchesFirst)
{
    m_sharing->watchable = true;
    m_guard->start();
    const int before = m_sharing->unwatched;
    m_guard->start();
    EXPECT_EQ(m_sharing->unwatched, before + 1);
    // The watches handed over since report to the new receiver: a change still arrives.
    m_sharing->windowNames = kZoom;
    m_sharing->reportChange();
    EXPECT_TRUE(m_guard->isSharing());
}
