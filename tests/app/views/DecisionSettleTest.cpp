#include "app/views/DecisionSettle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using corvelle::DecisionSettle;

namespace
{

constexpr double kWait = DecisionSettle::kSettleSeconds;
const std::vector<int> kButtons = {10, 100, 80, 28, 96, 100, 80, 28};
const std::vector<int> kLower = {10, 121, 80, 28, 96, 121, 80, 28};

} // namespace

TEST(DecisionSettle, AClickCountsOnlyWhenPressAndReleaseFallOnOneControlOfASettledCard)
{
    struct Case
    {
        const char* name;
        // Between showing the card at 0 and the release; the press is on control 0.
        std::function<void(DecisionSettle&)> between;
        double pressAt;
        int releasedOn;
        double releaseAt;
        bool taken;
    };
    const Case cases[] = {
        {"settled, same control", {}, kWait, 0, kWait + 0.05, true},
        {"pressed before the card settled", {}, kWait - 0.01, 0, kWait + 0.2, false},
        {"released on another control", {}, kWait, 1, kWait + 0.05, false},
        {"another request's card in between",
         [](DecisionSettle& s) { s.show("B", kButtons, kWait + 0.01); },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"the buttons moved in between",
         [](DecisionSettle& s) { s.show("A", kLower, kWait + 0.01); },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"hidden in between",
         [](DecisionSettle& s) {
             s.hide();
             s.show("A", kButtons, kWait + 0.01);
         },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"the same picture again changes nothing",
         [](DecisionSettle& s) { s.show("A", kButtons, kWait + 0.01); },
         kWait,
         0,
         kWait + 0.05,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionSettle settle;
        settle.show("A", kButtons, 0);
        settle.press(0, c.pressAt);
        if (c.between)
            c.between(settle);
        EXPECT_EQ(settle.release(c.releasedOn, c.releaseAt), c.taken);
        // A release is taken once: a second one without a press is not a click.
        EXPECT_FALSE(settle.release(c.releasedOn, c.releaseAt + 0.01));
    }
}

TEST(DecisionSettle, AnyChangeRestartsTheWait)
{
    struct Case
    {
        const char* name;
        const char* request;
        std::vector<int> layout;
        bool restarts;
    };
    const Case cases[] = {
        {"the same card", "A", kButtons, false},
        {"another request", "B", kButtons, true},
        {"a note pushes the buttons down", "A", kLower, true},
        {"the panel grows under the card", "A", {10, 100, 80, 28, 96, 100, 80, 28, 0, 0, 620, 300}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionSettle settle;
        settle.show("A", kButtons, 0);
        ASSERT_TRUE(settle.settled(kWait));
        settle.show(c.request, c.layout, 2);
        EXPECT_EQ(settle.settled(2 + 0.01), !c.restarts);
        EXPECT_EQ(*settle.settlesAt(), c.restarts ? 2 + kWait : kWait);
        EXPECT_TRUE(settle.settled(2 + kWait));
    }
}

TEST(DecisionSettle, KeysDecideOnlyTheSettledShownRequest)
{
    DecisionSettle settle;
    EXPECT_FALSE(settle.key("A", 10)) << "nothing shown";
    EXPECT_FALSE(settle.settlesAt());
    settle.show("A", kButtons, 1);
    EXPECT_FALSE(settle.key("A", 1 + kWait / 2)) << "just shown";
    EXPECT_TRUE(settle.key("A", 1 + kWait));
    EXPECT_FALSE(settle.key("B", 1 + kWait)) << "another request than the one shown";
    settle.show("A", kLower, 2);
    EXPECT_FALSE(settle.key("A", 2 + kWait / 2)) << "moved";
    settle.hide();
    EXPECT_FALSE(settle.key("A", 100)) << "off screen";
}
