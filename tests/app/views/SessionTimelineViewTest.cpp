/*
 * Checks the timeline's text and glyph helpers, and the view that lists the recorded entries of
 * one session. The helper tests call TimelineText directly with fixed entries. The view tests
 * share a fixture that owns an EventStore driven by a manual clock. They record entries into the
 * store and read back the rows, heights, dividers and title the view shows. The view follows the
 * store, so entries recorded after it is built still appear, while entries of other sessions are
 * left out.
 */
#include "app/views/SessionTimelineView.h"

#include "app/kit/CVColor.h"
#include "app/kit/ShownText.h"
#include "app/panel/PanelState.h"
#include "app/services/EventStore.h"
#include "app/views/TimelineText.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/TokenOrder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

using Kind = ActivityTimelineEntry::Kind;
using Origin = ActivityTimelineEntry::Origin;

// Builds an entry for agent "codex" whose title is "title " plus its id, with no detail and no
// tool. Between tests only the kind, origin, outcome, time and session change, and the default
// time is fixed.
ActivityTimelineEntry make(const std::string& id,
                           Kind kind,
                           Origin origin = Origin::hook,
                           std::optional<std::string> outcome = std::nullopt,
                           double at = 1'800'000'000.0,
                           const std::string& session = "s1")
{
    return ActivityTimelineEntry(
        id, at, session, "codex", origin, kind, "title " + id, std::nullopt, std::nullopt, std::move(outcome));
}

TEST(TimelineTextTest, GlyphsByKindOriginAndOutcome)
{
    const auto style = CVInterfaceStyle::focus;
    QColor dim = style.text();
    // Neutral outcomes are drawn in the style's text colour at 52% opacity, so the expected colour
    // is built the same way.
    dim.setAlphaF(0.52f);
    struct Case
    {
        ActivityTimelineEntry entry;
        const char* symbol;
        QColor colour;
    };
    // Outcome matching is exact: "Deny" with a capital falls through to the allow glyph, like an
    // entry with no outcome at all. A cancelled approval shows the same glyph whatever its origin
    // or outcome.
    const Case cases[] = {
        {make("a", Kind::activity, Origin::transcript), "doc.text", style.accent()},
        {make("b", Kind::activity, Origin::hook), "circle.fill", style.accent()},
        {make("c", Kind::approvalRequested), "hand.raised", CVColor::amber()},
        {make("d", Kind::approvalDecision, Origin::hook, "deny"), "xmark.circle", CVColor::stop()},
        {make("e", Kind::approvalDecision, Origin::hook, "ask"), "arrow.turn.up.right", dim},
        {make("f", Kind::approvalDecision, Origin::hook, "held"), "clock", dim},
        {make("g", Kind::approvalDecision, Origin::hook, "undone"), "arrow.uturn.backward", dim},
        {make("h", Kind::approvalDecision, Origin::hook, "allow"), "checkmark.circle", CVColor::go()},
        {make("i", Kind::approvalDecision, Origin::hook, "alwaysAllow"), "checkmark.circle", CVColor::go()},
        {make("j", Kind::approvalDecision, Origin::hook, "bypass"), "checkmark.circle", CVColor::go()},
        {make("k", Kind::approvalDecision), "checkmark.circle", CVColor::go()},
        {make("l", Kind::approvalDecision, Origin::hook, "Deny"), "checkmark.circle", CVColor::go()},
        {make("m", Kind::approvalCancelled, Origin::hook, "cancelled"), "minus.circle", dim},
        {make("n", Kind::approvalCancelled, Origin::transcript, "deny"), "minus.circle", dim},
    };
    for (const auto& c : cases) {
        // Every entry's id is unique, so the id names the case that failed.
        SCOPED_TRACE(c.entry.id());
        const auto glyph = TimelineText::glyph(c.entry, style);
        EXPECT_EQ(glyph.symbol, c.symbol);
        EXPECT_EQ(glyph.colour, c.colour);
    }
    struct Said
    {
        Origin origin;
        Kind kind;
        const char* text;
    };
    // The origin alone picks the wording for what the agent sent; the kind matters only for
    // decisions.
    for (const Said& c : {Said{Origin::transcript, Kind::activity, "Observed in session log"},
                          Said{Origin::hook, Kind::activity, "Received from agent"},
                          Said{Origin::hook, Kind::approvalRequested, "Received from agent"},
                          Said{Origin::hook, Kind::approvalCancelled, "Received from agent"},
                          // A decision is Corvelle's own record, not something the agent sent.
                          Said{Origin::hook, Kind::approvalDecision, "Recorded by Corvelle"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TimelineText::origin(c.origin, c.kind), c.text);
    }
}

TEST(TimelineTextTest, HeightsTitlesAndTimesOfDay)
{
    // Each row takes 72 points, so one row gives 72 and three give 216. From four rows on, the
    // height stops at 260.
    EXPECT_EQ(TimelineText::listHeight(1), 72);
    EXPECT_EQ(TimelineText::listHeight(3), 216);
    EXPECT_EQ(TimelineText::listHeight(4), 260);
    EXPECT_EQ(TimelineText::listHeight(200), 260);

    // The title falls back step by step: the session's custom title, then its folder, then its
    // source capitalised. Without a session it takes the agent of the newest entry, and with
    // neither it says Session.
    std::map<std::string, SessionActivity> sessions;
    SessionActivity session;
    session.sessionId = "s1";
    session.source = "claude";
    session.folder = "app";
    session.customTitle = "Fix the login";
    sessions["s1"] = session;
    const std::vector<ActivityTimelineEntry> newestFirst = {make("x", Kind::activity)};
    EXPECT_EQ(TimelineText::title(sessions, newestFirst, "s1"), "Fix the login");
    sessions["s1"].customTitle.reset();
    EXPECT_EQ(TimelineText::title(sessions, newestFirst, "s1"), "app");
    sessions["s1"].folder.reset();
    EXPECT_EQ(TimelineText::title(sessions, newestFirst, "s1"), "Claude");
    EXPECT_EQ(TimelineText::title({}, newestFirst, "s1"), "Codex");
    EXPECT_EQ(TimelineText::title({}, {}, "s1"), "Session");

    const QTimeZone utc = QTimeZone::utc();
    // 2027-01-15 15:07:42 UTC.
    const double at = 1'800'025'662.0;
    // The US English locale gives a 12-hour clock with seconds and a marker, and the German locale
    // a 24-hour clock. The UTC zone keeps both results apart from the machine's own zone.
    EXPECT_EQ(TimelineText::timeOfDay(at, QLocale(QLocale::English, QLocale::UnitedStates), utc), "3:07:42 PM")
        << TimelineText::timeOfDay(at, QLocale(QLocale::English, QLocale::UnitedStates), utc).toStdString();
    EXPECT_EQ(TimelineText::timeOfDay(at, QLocale(QLocale::German, QLocale::Germany), utc), "15:07:42");
}

class SessionTimelineViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data folder must exist before the store is built. Timers are off so that only the
        // manual clock moves time.
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }

    // Declared first, so it is built before the store and the other members and destroyed after
    // them.
    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
    PanelState panelState;
};

TEST_F(SessionTimelineViewTest, ListsNewestFirstFollowsTheStoreAndGoesBack)
{
    // The view is built on an empty store and must pick up later records without being rebuilt.
    SessionTimelineView view(*store, panelState, "s1");
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_EQ(view.titleText(), "Session");

    // Times are set before the clock's now, so later records carry later times and their order is
    // fixed.
    store->record(make("one", Kind::approvalRequested, Origin::hook, std::nullopt, clock.now() - 30));
    EXPECT_FALSE(view.showsEmptyState());
    EXPECT_EQ(view.listHeight(), 72);
    // Dividers sit only between rows, so a single row has none.
    EXPECT_EQ(view.dividerCount(), 0);
    EXPECT_EQ(view.titleText(), "Codex");

    store->record(make("two", Kind::approvalDecision, Origin::hook, "deny", clock.now() - 20));
    store->record(make("three", Kind::activity, Origin::transcript, std::nullopt, clock.now() - 10));
    // This entry belongs to session s2 and must not appear, so the list stays at three rows.
    store->record(make("other", Kind::activity, Origin::hook, std::nullopt, clock.now() - 5, "s2"));
    ASSERT_EQ(view.rows().size(), 3u);
    // Newest first: "three" was recorded last and "one" first.
    EXPECT_EQ(view.rows()[0]->entry().id(), "three");
    EXPECT_EQ(view.rows()[2]->entry().id(), "one");
    EXPECT_EQ(view.listHeight(), 216);
    // Three rows have two dividers between them.
    EXPECT_EQ(view.dividerCount(), 2);
    // The last shown text of a row is the origin wording, here the one for a transcript activity.
    EXPECT_EQ(view.rows()[0]->shownTexts().back(), "Observed in session log");

    // The panel's timeline session is set first so that going back has something to clear.
    panelState.setTimelineSessionID(std::string("s1"));
    view.goBack();
    EXPECT_EQ(panelState.timelineSessionID(), std::nullopt);
}

TEST_F(SessionTimelineViewTest, AgentTextIsShownLiterallyAndLongDetailsAreCutToThreeLines)
{
    // Markup-like text that must be shown as written, not read as rich text.
    const std::string hostile = "<img src=/etc/passwd> <b>x</b>";
    std::string detail;
    // Twelve lines, each ending in a newline.
    for (int i = 0; i < 12; ++i)
        detail += "line " + std::to_string(i) + "\n";
    store->record(
        ActivityTimelineEntry("e", clock.now(), "s1", "claude", Origin::hook, Kind::activity, hostile, detail, "Bash"));
    SessionTimelineView view(*store, panelState, "s1");
    view.resize(view.width(), 400);
    ASSERT_EQ(view.rows().size(), 1u);
    const QStringList texts = view.rows()[0]->shownTexts();
    // A row's shown texts begin with the title and the tool; the detail sits at index 3.
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0].toStdString(), hostile);
    EXPECT_EQ(texts[1], "Bash");
    // The twelve lines are cut to three, and the last one ends in an ellipsis to mark the cut.
    EXPECT_EQ(texts[3].split(QLatin1Char('\n')).size(), 3);
    EXPECT_TRUE(texts[3].endsWith(QStringLiteral("\u2026")));
}

TEST_F(SessionTimelineViewTest, TheDetailDrawsEveryTokenWhereItRunsAndCopiesWhatWasSent)
{
    const QString details[] = {
        QStringLiteral("mv \u05E7\u05D5\u05D1\u05E5-1 \u05D2\u05D9\u05D1\u05D5\u05D9-2"),
        QStringLiteral("cat \u05E7\u05D5\u05D1\u05E5 > \u05D2\u05D9\u05D1\u05D5\u05D9"),
        // Starting with a right-to-left word, which would turn an automatic paragraph right to left.
        QStringLiteral(
            "\u05D0\u05D1\u05D2 --force > /tmp/\u05D3 < in\necho \u0645\u0631\u062D\u0628\u0627 1 2 3 "
            "\u05E9\u05DC\u05D5\u05DD; rm -rf ~/\u05E9\u05DC\u05D5\u05DD # \u0645\u0631\u062D\u0628\u0627 done"),
    };
    int n = 0;
    for (const QString& detail : details) {
        SCOPED_TRACE(detail.toStdString());
        // Each detail gets its own session, so each view lists exactly one row.
        const std::string session = "rtl" + std::to_string(++n);
        store->record(ActivityTimelineEntry("d" + std::to_string(n),
                                            clock.now(),
                                            session,
                                            "claude",
                                            Origin::hook,
                                            Kind::activity,
                                            "Bash",
                                            detail.toStdString(),
                                            "Bash"));
        SessionTimelineView view(*store, panelState, session);
        view.resize(view.width(), 400);
        // Showing the view and processing events makes the detail view lay out its blocks before
        // they are read.
        view.show();
        QApplication::processEvents();
        ASSERT_EQ(view.rows().size(), 1u);
        QTextEdit* shown = view.rows()[0]->detailView();
        ASSERT_TRUE(shown);
        int lines = 0;
        for (QTextBlock block = shown->document()->firstBlock(); block.isValid(); block = block.next()) {
            ASSERT_TRUE(block.layout());
            // Isolate marks added for drawing are stripped to get the logical text. Each token's
            // drawn position is then checked against it.
            expectTokensInLogicalOrder(withoutIsolates(block.text()), *block.layout(), 0, false, block.text());
            ++lines;
        }
        // One block per line of the detail: the count of newlines plus one.
        EXPECT_EQ(lines, int(detail.count(QLatin1Char('\n'))) + 1);

        // A copy is the detail as the agent sent it, without what was added to draw it.
        shown->selectAll();
        shown->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), detail);
        // The row's shown detail is also the text as sent, unchanged by the marks the view adds to
        // draw it.
        EXPECT_EQ(view.rows()[0]->shownTexts()[3], detail);
    }
}

} // namespace
