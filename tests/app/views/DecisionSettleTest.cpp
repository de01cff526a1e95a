/*
 * Exercises DecisionSettle, which decides whether a press, release or activation on an approval
 * card's controls counts, based on how long each control has stood unchanged on screen. Every test
 * shows a card built by `card()` at a chosen time. It then presses, releases or activates at times
 * measured against `kWait`, the settle delay, and checks the result. Changing the request, the
 * panel frame, a button's place or what a button decides restarts the wait of the controls
 * concerned. Hiding the card clears everything.
 */
#include "app/views/DecisionSettle.h"

#include "app/kit/AnimationSpec.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/views/ExpandedLayout.h"
#include "support/DecisionSettleForTests.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using corvelle::CVDecision;
using corvelle::Decides;
using corvelle::DecisionSettle;

namespace
{

// Every time below is an offset from this delay. A control shown at t settles exactly at t +
// kWait, not a moment before.
constexpr double kWait = DecisionSettle::kSettleSeconds;

// Goes through the test-support entry point. In the shown cases it yields a ticket only for a
// shown, settled control whose Decides decides something.
std::optional<corvelle::DecisionTicket>
activate(const DecisionSettle& settle, int control, double now, std::vector<std::string> input = {})
{
    return corvelle::DecisionSettleForTests::activate(settle, control, now, std::move(input));
}
// The panel frame passed to every show. The cases that alter any one of its four numbers expect
// every control on the card to wait again.
const std::vector<int> kFrame = {400, 0, 620, 300};

// Two values built with the same id and decision compare equal, which lets the activation test
// check a ticket's decision with EXPECT_EQ.
Decides resolve(const std::string& id, CVDecision decision)
{
    Decides d;
    d.kind = Decides::Kind::resolve;
    d.ids = {id};
    d.decision = decision;
    return d;
}

Decides approveAll(std::vector<std::string> ids)
{
    Decides d;
    d.kind = Decides::Kind::approveRequests;
    d.ids = std::move(ids);
    return d;
}

// A card of request `id`: Deny (0), Allow Once (1) and "Approve all" (2) counting `queue`, with
// the buttons `down` pixels lower than at first.
std::vector<DecisionSettle::Control>
card(const std::string& id, std::vector<std::string> queue = {"A", "B", "C"}, int down = 0)
{
    // Only the y of each rectangle depends on `down`. For example, with down = 21 Deny and Allow
    // Once sit at y 121 and "Approve all" at 161, which counts as a move of all three.
    return {{{10, 100 + down, 80, 28}, resolve(id, CVDecision::deny)},
            {{96, 100 + down, 80, 28}, resolve(id, CVDecision::allow)},
            {{200, 140 + down, 90, 16}, approveAll(std::move(queue))}};
}

} // namespace

// Each case shows request A's card at time 0, presses Deny, runs an optional change, then
// releases. The click counts only if the press came after settling and nothing concerning Deny
// changed before the release.
TEST(DecisionSettle, AClickCountsOnlyWhenPressAndReleaseFallOnOneSettledControl)
{
    struct Case
    {
        const char* name;
        // Between showing the card at 0 and the release; the press is on control 0 (Deny).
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
         [](DecisionSettle& s) { s.show("B", kFrame, card("B"), kWait + 0.01); },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"the buttons moved in between",
         [](DecisionSettle& s) {
             // The buttons sit 21 pixels lower, so every control, Deny included, waits again and
             // the earlier press no longer counts.
             s.show("A", kFrame, card("A", {"A", "B", "C"}, 21), kWait + 0.01);
         },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"the panel moved in between",
         [](DecisionSettle& s) {
             // Only the panel frame moves (its second number goes from 0 to 30), yet that is
             // enough to void the press.
             s.show("A", {400, 30, 620, 300}, card("A"), kWait + 0.01);
         },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"hidden in between",
         [](DecisionSettle& s) {
             // Hiding clears the card, so showing the very same picture afterwards is a fresh card
             // and the earlier press is lost.
             s.hide();
             s.show("A", kFrame, card("A"), kWait + 0.01);
         },
         kWait,
         0,
         kWait + 0.05,
         false},
        {"the same picture again changes nothing",
         [](DecisionSettle& s) { s.show("A", kFrame, card("A"), kWait + 0.01); },
         kWait,
         0,
         kWait + 0.05,
         true},
        {"another control's count changed: the pressed one still stands",
         [](DecisionSettle& s) {
             // Only "Approve all" decides differently with four ids, so Deny keeps its settled
             // time and its pending press.
             s.show("A", kFrame, card("A", {"A", "B", "C", "D"}), kWait + 0.01);
         },
         kWait,
         0,
         kWait + 0.05,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionSettle settle;
        settle.show("A", kFrame, card("A"), 0);
        // In the second case this is 0.01 before Deny settles, so the release is refused even
        // though it comes well after the wait.
        settle.press(0, c.pressAt);
        if (c.between)
            c.between(settle);
        // `release` returns whether the press and this release make one click. Either way the
        // press is used up, as the next check shows.
        EXPECT_EQ(settle.release(c.releasedOn, c.releaseAt), c.taken);
        // A release is taken once: a second one without a press is not a click.
        EXPECT_FALSE(settle.release(c.releasedOn, c.releaseAt + 0.01));
    }
}

// After the first card has settled, a second show at time 2 restarts only the controls the change
// touches. The test checks per-control and whole-card settle state, `settlesAt`, `nextSettle` and
// `stoodFor` against that.
TEST(DecisionSettle, AChangeRestartsTheWaitOfEveryControlItConcerns)
{
    struct Case
    {
        const char* name;
        std::string request;
        std::vector<int> frame;
        std::vector<DecisionSettle::Control> controls;
        // Which of Deny, Allow Once and "Approve all" wait again.
        std::vector<bool> restarts;
    };
    const Case cases[] = {
        {"the same card", "A", kFrame, card("A"), {false, false, false}},
        {"another request", "B", kFrame, card("B"), {true, true, true}},
        {"a note pushes the buttons down", "A", kFrame, card("A", {"A", "B", "C"}, 21), {true, true, true}},
        {"the panel grows under the card", "A", {400, 0, 620, 340}, card("A"), {true, true, true}},
        // Drawn at the same width ("Approve all 3" to "Approve all 4", tabular digits): only
        // what the button decides tells the change.
        {"a fourth request joins the count", "A", kFrame, card("A", {"A", "B", "C", "D"}), {false, false, true}},
        {"a counted request leaves", "A", kFrame, card("A", {"A", "C"}), {false, false, true}},
        {"the same count of other requests", "A", kFrame, card("A", {"A", "B", "E"}), {false, false, true}},
        {"a button decides otherwise in the same place",
         "A",
         kFrame,
         {{{10, 100, 80, 28}, resolve("A", CVDecision::bypass)},
          {{96, 100, 80, 28}, resolve("A", CVDecision::allow)},
          {{200, 140, 90, 16}, approveAll({"A", "B", "C"})}},
         {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionSettle settle;
        settle.show("A", kFrame, card("A"), 0);
        ASSERT_TRUE(settle.settled(kWait));
        // True when at least one control restarts, which is also what `show` is expected to
        // return.
        const bool anything = c.restarts != std::vector<bool>{false, false, false};
        EXPECT_EQ(settle.show(c.request, c.frame, c.controls, 2), anything);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // A restarted control settles at 2 + kWait. An untouched one settled back at kWait, so
            // both checks hold for it.
            EXPECT_EQ(settle.settled(i, 2 + kWait - 0.01), !c.restarts[std::size_t(i)]);
            EXPECT_TRUE(settle.settled(i, 2 + kWait));
            // How long it has stood, as a log tells an early press from a late one.
            ASSERT_TRUE(settle.stoodFor(i, 2.25));
            // A restarted control has stood since 2, so 0.25 at time 2.25. An untouched one has
            // stood since 0, so 2.25.
            EXPECT_DOUBLE_EQ(*settle.stoodFor(i, 2.25), c.restarts[std::size_t(i)] ? 0.25 : 2.25);
        }
        EXPECT_EQ(settle.settled(2 + 0.01), !anything);
        // The card settles when its last control does: at 2 + kWait after a change, and at the
        // first show's kWait otherwise.
        EXPECT_EQ(*settle.settlesAt(), anything ? 2 + kWait : kWait);
        EXPECT_EQ(settle.nextSettle(2 + 0.01).has_value(), anything);
        // Index 3 is past the three controls, so there is no standing time. After `hide`, no
        // control has one.
        EXPECT_FALSE(settle.stoodFor(3, 2.25)) << "no such control";
        settle.hide();
        EXPECT_FALSE(settle.stoodFor(0, 2.25)) << "off screen";
    }
}

// Keys, accessibility presses and clicks all reach a decision through activation. It refuses an
// unsettled control, one with no rectangle, an index out of range and a Decides that decides
// nothing. A ticket carries the decision, the card's request and any typed input.
TEST(DecisionSettle, AnActivationDecidesWhatTheSettledControlShowsAndNothingElse)
{
    // Keys, the accessibility press and a click's action all come here.
    DecisionSettle settle;
    EXPECT_FALSE(activate(settle, 0, 10)) << "nothing shown";
    EXPECT_FALSE(settle.settlesAt());
    Decides pick;
    Decides answer;
    answer.kind = Decides::Kind::answer;
    answer.ids = {"Q"};
    std::vector<DecisionSettle::Control> controls = card("A");
    // A default-constructed Decides, used as a pick, which the test expects never to yield a
    // ticket.
    controls.push_back({{10, 200, 300, 30}, pick});
    controls.push_back({{10, 240, 300, 30}, answer});
    // An empty rectangle means the control is not on screen, so index 5 is refused even long after
    // the wait.
    controls.push_back({{}, resolve("A", CVDecision::alwaysAllow)});
    settle.show("A", kFrame, controls, 1);

    // The card was shown at time 1, so every control settles at exactly 1 + kWait.
    EXPECT_FALSE(activate(settle, 1, 1 + kWait / 2)) << "just shown";
    EXPECT_FALSE(activate(settle, 1, 1 + kWait - 0.001)) << "a moment short of the wait";
    const auto allow = activate(settle, 1, 1 + kWait);
    ASSERT_TRUE(allow);
    EXPECT_EQ(allow->decides(), resolve("A", CVDecision::allow));
    EXPECT_EQ(allow->card(), "A") << "a ticket names the card it came from";
    EXPECT_TRUE(allow->input().empty());

    const auto all = activate(settle, 2, 1 + kWait);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->decides().ids, (std::vector<std::string>{"A", "B", "C"}));

    EXPECT_FALSE(activate(settle, 3, 5)) << "a pick decides nothing by itself";
    // The answer control passes the typed input through to its ticket unchanged.
    const auto answered = activate(settle, 4, 5, {"Blue, Red", "L"});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->input(), (std::vector<std::string>{"Blue, Red", "L"}));
    EXPECT_FALSE(activate(settle, 5, 100)) << "a control not shown";
    EXPECT_FALSE(activate(settle, 6, 100)) << "no such control";
    EXPECT_FALSE(activate(settle, -1, 100)) << "no such control";

    // A fourth request joins "Approve all": an activation just after it decides nothing, and
    // once settled it decides the four it now shows.
    controls[2] = {{200, 140, 90, 16}, approveAll({"A", "B", "C", "D"})};
    // Only "Approve all" changes here, so only control 2 restarts its wait at time 10. Allow Once
    // keeps its earlier settled time.
    settle.show("A", kFrame, controls, 10);
    EXPECT_FALSE(activate(settle, 2, 10.05));
    ASSERT_TRUE(activate(settle, 1, 10.05)) << "Allow Once decides the same as before";
    const auto four = activate(settle, 2, 10 + kWait);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->decides().ids, (std::vector<std::string>{"A", "B", "C", "D"}));

    settle.hide();
    EXPECT_FALSE(activate(settle, 1, 100)) << "off screen";
    EXPECT_FALSE(settle.settled(100));
}

// The card's entrance animation must finish before anything on it can decide. The test checks the
// delay, converted to milliseconds, against every style's entrance with and without reduced
// motion.
TEST(DecisionSettle, TheWaitLastsAtLeastAsLongAsEveryCardEntrance)
{
    // A card fades (and scales) in as it appears: nothing on it decides before it is fully drawn.
    for (const corvelle::CVInterfaceStyle& style : corvelle::CVInterfaceStyle::allCases()) {
        for (const bool reduceMotion : {false, true}) {
            SCOPED_TRACE(style.rawValue().toStdString() + (reduceMotion ? " reduced" : ""));
            const int entrance = corvelle::ExpandedLayout::contentAnimation(style, reduceMotion).durationMs();
            EXPECT_GT(entrance, 0);
            EXPECT_GE(kWait * 1000, entrance);
        }
    }
}
