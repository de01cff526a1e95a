// The panel's own state: each field reads back what was set and announces only a real change.
#include "app/panel/PanelState.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <optional>
#include <string>

using namespace corvelle;

namespace
{

// Drives each on/off field through the same sequence of writes, then checks separately that the
// timeline field tells one session from another.
TEST(PanelStateTest, EachFieldAnnouncesOnlyARealChange)
{
    // `set` puts a field in its open value and `setOther` puts it back in its closed one; `isSet`
    // reports whether the field is open.
    struct Case
    {
        const char* field;
        std::function<void(PanelState&)> set;
        std::function<void(PanelState&)> setOther;
        std::function<bool(const PanelState&)> isSet;
    };
    // For the timeline, "open" means the session ID is "s1", and nullopt means closed.
    const std::vector<Case> cases{
        {"hovering",
         [](PanelState& s) { s.setHovering(true); },
         [](PanelState& s) { s.setHovering(false); },
         [](const PanelState& s) { return s.hovering(); }},
        {"tray",
         [](PanelState& s) { s.setShowTray(true); },
         [](PanelState& s) { s.setShowTray(false); },
         [](const PanelState& s) { return s.showTray(); }},
        {"widgets",
         [](PanelState& s) { s.setShowWidgets(true); },
         [](PanelState& s) { s.setShowWidgets(false); },
         [](const PanelState& s) { return s.showWidgets(); }},
        {"timeline",
         [](PanelState& s) { s.setTimelineSessionID(std::string("s1")); },
         [](PanelState& s) { s.setTimelineSessionID(std::nullopt); },
         [](const PanelState& s) { return s.timelineSessionID() == std::optional<std::string>("s1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        PanelState state;
        QSignalSpy changed(&state, &PanelState::changed);
        EXPECT_FALSE(c.isSet(state)) << "nothing is open at first";

        // A fresh state already holds the closed value, so writing that value must leave the
        // signal count at 0.
        c.setOther(state);
        EXPECT_EQ(changed.count(), 0) << "the value it already had";
        c.set(state);
        EXPECT_TRUE(c.isSet(state));
        EXPECT_EQ(changed.count(), 1);
        // Writing the open value a second time must not emit, so the count stays at 1.
        c.set(state);
        EXPECT_EQ(changed.count(), 1) << "the same value again";
        c.setOther(state);
        EXPECT_FALSE(c.isSet(state));
        EXPECT_EQ(changed.count(), 2);
    }

    // The spy is attached after "s1" is set, so only the switch to "s2" is counted.
    PanelState state;
    state.setTimelineSessionID(std::string("s1"));
    QSignalSpy changed(&state, &PanelState::changed);
    state.setTimelineSessionID(std::string("s2"));
    EXPECT_EQ(state.timelineSessionID(), std::optional<std::string>("s2"));
    EXPECT_EQ(changed.count(), 1) << "another session's timeline is a change";
}

} // namespace
