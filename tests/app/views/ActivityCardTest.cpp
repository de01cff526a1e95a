/*
 * Tests the activity card that shows coding sessions in the panel, from its pure formatting
 * helpers up to the live widget. The first tests drive static helpers through case tables: the k/M
 * count formatter, token text, the status line model, the terminal block's kept lines, and the
 * layout choice by style, session count and full flag. The ActivityCardWidget fixture builds real
 * cards whose phase lookup reads a per-id map and whose clock reads a fixed time, and lays them
 * out as the panel would for a given room below its bar. Those tests check rows, scrolling, reply
 * fields, titles, lazy row batches, redraws and plain-text rendering. The last test feeds the same
 * random changes to one card incrementally and to another afresh, and requires both to show the
 * same rows in the same order.
 */
#include "app/views/ActivityCard.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/SessionChecks.h"
#include "app/views/SessionBoardLook.h"
#include "app/views/SessionRow.h"
#include "app/views/SessionRowPool.h"
#include "app/views/SessionStatusLine.h"
#include "app/views/StatusLineModel.h"
#include "app/views/StyledSessionBoard.h"
#include "app/views/TerminalBlock.h"
#include "app/views/ViewsTestSupport.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

using testing::localSession;
using testing::RecordingTerminal;

// The largest 64-bit count, so that adding an in count to an out count overflows a plain signed
// sum.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ActivityCardTest, KFmtTable)
{
    // Under a thousand the number shows as is, negatives included. Thousands drop the remainder
    // rather than round (1234 gives 1k and 999,999 gives 999k), while millions keep one rounded
    // decimal (1,260,000 gives 1.3M).
    const std::vector<std::pair<std::int64_t, const char*>> cases{
        {0, "0"},
        {-5, "-5"},
        {999, "999"},
        {1000, "1k"},
        {1234, "1k"},
        {999'999, "999k"},
        {1'000'000, "1.0M"},
        {1'260'000, "1.3M"},
        {15'000, "15k"},
    };
    // SCOPED_TRACE tags any failure with its input, since failures from the loop would otherwise
    // look alike.
    for (const auto& [n, text] : cases) {
        SCOPED_TRACE(n);
        EXPECT_EQ(kFmt(n).toStdString(), text);
    }
}

TEST(ActivityCardTest, TokenTextNeedsATokenAndSumsWithoutOverflow)
{
    struct Case
    {
        std::int64_t in;
        std::int64_t out;
        std::optional<std::string> text;
    };
    // Each pair shows a down arrow before the in count and an up arrow before the out count, each
    // through kFmt. The 0/0 and -5/3 pairs give no text, while 0/1 does, so a single token either
    // way is enough.
    const std::vector<Case> cases{
        {1234, 987, "\u21931k \u2191987"},
        {1'260'000, 15'000, "\u21931.3M \u219115k"},
        {0, 0, std::nullopt},
        {0, 1, "\u21930 \u21911"},
        // Counts that would overflow a plain sum still count as some tokens.
        {kMax, kMax, "\u2193" + kFmt(kMax).toStdString() + " \u2191" + kFmt(kMax).toStdString()},
        {-5, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " " + std::to_string(c.out));
        const std::optional<QString> text = StatusLineModel::tokenText(c.in, c.out);
        // Presence is asserted first so the dereference below never touches an empty optional.
        ASSERT_EQ(text.has_value(), c.text.has_value());
        if (text) {
            EXPECT_EQ(text->toStdString(), *c.text);
        }
    }
}

TEST(ActivityCardTest, StatusLineShowsCountsTodosAndTheRightOutput)
{
    testing::TempHome home;
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    // Thirty console lines are more than any case keeps, so the full case must drop the first
    // sixteen; lines17to30 is that expected tail joined by newlines.
    std::vector<std::string> console;
    for (int i = 1; i <= 30; ++i)
        console.push_back("line " + std::to_string(i));
    std::string lines17to30;
    for (int i = 17; i <= 30; ++i)
        lines17to30 += (i > 17 ? "\n" : "") + std::string("line ") + std::to_string(i);

    struct Case
    {
        const char* name;
        std::function<void(SessionActivity&)> change;
        bool full;
        std::optional<StatusLineModel::Output> output;
        bool todos;
    };
    // withConsole sets both a console and a detail, so the first two cases show which one wins:
    // the console when full, the detail with a prompt and three lines when not.
    const auto withConsole = [&](SessionActivity& s) {
        s.console = console;
        s.detail = "npm test";
    };
    const std::vector<Case> cases{
        {"full shows the last 14 console lines",
         withConsole,
         true,
         StatusLineModel::Output{QString::fromStdString(lines17to30), false, 14},
         false},
        {"not full ignores the console", withConsole, false, StatusLineModel::Output{"npm test", true, 3}, false},
        {"a tool call's detail gets a prompt",
         [](SessionActivity& s) { s.detail = "npm test"; },
         true,
         StatusLineModel::Output{"npm test", true, 8},
         false},
        {"other events show the detail plainly",
         [](SessionActivity& s) {
             s.detail = "ok";
             s.event = "PostToolUse";
         },
         false,
         StatusLineModel::Output{"ok", false, 3},
         false},
        {"a notification's detail is not shown",
         [](SessionActivity& s) {
             s.detail = "ping";
             s.event = "Notification";
         },
         true,
         std::nullopt,
         false},
        {"an empty detail shows nothing", [](SessionActivity& s) { s.detail = ""; }, true, std::nullopt, false},
        {"todos only when full",
         [](SessionActivity& s) {
             s.todos = std::vector<CVTodo>{{"a", "pending"}};
         },
         true,
         std::nullopt,
         true},
        {"no todos when not full",
         [](SessionActivity& s) {
             s.todos = std::vector<CVTodo>{{"a", "pending"}};
         },
         false,
         std::nullopt,
         false},
        {"an empty todo list is not shown",
         [](SessionActivity& s) { s.todos = std::vector<CVTodo>{}; },
         true,
         std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionActivity session = localSession("s", "/");
        c.change(session);
        const StatusLineModel model = StatusLineModel::make(session, c.full, SessionPhase::working, style);
        EXPECT_EQ(model.output, c.output);
        EXPECT_EQ(model.todos, c.todos);
    }

    // A finished turn with a diff stat and token counts, reused across subagent counts. The full
    // model must show the diff, the tokens and the subagent phrase, while the model that is not
    // full drops the tokens.
    SessionActivity counted = localSession("s", "/");
    counted.event = "Stop";
    counted.diffStat = std::vector<std::int64_t>{1, 0, 7};
    counted.tokensIn = 1234;
    counted.tokensOut = 987;
    // Zero subagents gives no phrase, one takes the singular and more take the plural.
    const std::vector<std::pair<std::int64_t, std::optional<std::string>>> subagents{
        {0, std::nullopt}, {1, "1 subagent"}, {3, "3 subagents"}};
    for (const auto& [n, text] : subagents) {
        SCOPED_TRACE(n);
        counted.subagents = n;
        const StatusLineModel full = StatusLineModel::make(counted, true, SessionPhase::completed, style);
        EXPECT_EQ(full.subagents.has_value(), text.has_value());
        if (text) {
            EXPECT_EQ(full.subagents->toStdString(), *text);
        }
        // The stat {1, 0, 7} reads as one file, nothing added and seven removed, joined from the
        // model's diff parts.
        EXPECT_EQ(joined(full.diff).toStdString(), "1 file +0 \u22127");
        EXPECT_EQ(full.tokens.value_or(QString()).toStdString(), "\u21931k \u2191987");
        EXPECT_FALSE(StatusLineModel::make(counted, false, SessionPhase::completed, style).tokens.has_value());
    }
    // Diff counts only for a finished turn.
    EXPECT_TRUE(StatusLineModel::make(counted, true, SessionPhase::working, style).diff.empty());
}

TEST(ActivityCardTest, TerminalBlockKeepsTheLastLinesAndHoldsThemOnScreen)
{
    testing::TempHome home;
    struct Case
    {
        const char* name;
        QString text;
        bool prompt;
        int lines;
        const char* shown;
    };
    // shownText keeps the last `lines` lines, and a prompt puts "$ " before the first kept line,
    // not the text's first line: "a\nb\nc" kept to two lines becomes "$ b\nc". Text with fewer
    // lines than allowed comes back unchanged.
    const std::vector<Case> cases{
        {"prompt", QStringLiteral("npm test"), true, 8, "$ npm test"},
        {"last lines", QStringLiteral("a\nb\nc\nd"), false, 2, "c\nd"},
        {"prompt goes before the kept lines", QStringLiteral("a\nb\nc"), true, 2, "$ b\nc"},
        {"fewer lines than allowed", QStringLiteral("a\nb"), false, 14, "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalBlock::shownText(c.text, c.prompt, c.lines).toStdString(), c.shown);
    }
    // Long lines wrap, but the block never draws more lines than it keeps.
    TerminalBlock block(QString(2000, QLatin1Char('x')), false, 3);
    // Two thousand characters at 300 pixels wide wrap into far more than three rows, so the label
    // must stop at three and flag the text as cut.
    block.setFixedWidth(300);
    block.show();
    EXPECT_EQ(block.label()->shownLines().lines.size(), 3);
    EXPECT_TRUE(block.label()->shownLines().cut);
}

TEST(ActivityCardTest, LayoutChoice)
{
    using L = ActivityCard::Layout;
    struct Case
    {
        CVInterfaceStyle style;
        std::size_t sessions;
        bool full;
        L layout;
    };
    // Classic picks idle with no sessions and single for one session, and shows a list only for
    // several sessions while full. Focus, aurora and studio show the board at every count given
    // here, zero included.
    const std::vector<Case> cases{
        {CVInterfaceStyle::classic, 0, true, L::idle},
        {CVInterfaceStyle::classic, 1, true, L::single},
        {CVInterfaceStyle::classic, 3, false, L::single},
        {CVInterfaceStyle::classic, 2, true, L::list},
        {CVInterfaceStyle::focus, 0, false, L::board},
        {CVInterfaceStyle::aurora, 1, false, L::board},
        {CVInterfaceStyle::studio, 5, true, L::board},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString() + " " + std::to_string(c.sessions) + (c.full ? " full" : ""));
        EXPECT_EQ(ActivityCard::chooseLayout(c.style, c.sessions, c.full), c.layout);
    }
}

// Builds cards against a temporary home and a recording terminal; phases holds each session's
// phase by id and is read by every card this fixture makes.
class ActivityCardWidget : public ::testing::Test
{
protected:
    testing::TempHome home;
    RecordingTerminal terminal;
    std::filesystem::path folder = home.path();
    std::map<std::string, SessionPhase> phases;
    // A fixed time that the cards' clocks return; tests move it by changing now.
    double now = 1'800'000'000;

    // The phase callback answers unknown for ids that are not in phases, so a session counts as
    // working only once sessions() or a test has put it there. The clock lambda reads now on each
    // call, so later changes to now reach the card.
    std::unique_ptr<ActivityCard> makeCard()
    {
        auto card = std::make_unique<ActivityCard>([this](const SessionActivity& s, double) {
            const auto found = phases.find(s.sessionId);
            return found == phases.end() ? SessionPhase::unknown : found->second;
        });
        card->setClock([this] { return now; });
        return card;
    }

    // Ids run s0, s1 and so on, so calling this twice gives the same ids again, and a card sees
    // the same sessions rather than new ones.
    std::vector<SessionActivity> sessions(int count)
    {
        std::vector<SessionActivity> result;
        for (int i = 0; i < count; ++i) {
            result.push_back(localSession("s" + std::to_string(i), folder));
            phases[result.back().sessionId] = SessionPhase::working;
        }
        return result;
    }

    /// Lays the card out as the panel does on a screen that leaves `room` below the panel's bar:
    /// as tall as it asks, up to that.
    static void layOut(ActivityCard& card, int room)
    {
        // Pending layout requests settle first so sizeHint reflects the current content; the
        // second pass lets children lay out at the new size before the test measures them.
        QCoreApplication::processEvents();
        const QSize asked = card.sizeHint();
        card.resize(asked.width(), std::min(asked.height(), room));
        QCoreApplication::processEvents();
    }

    // findChildren searches recursively, so this collects the text of every label under the
    // widget, nested ones included.
    static QStringList labelTexts(const QWidget* widget)
    {
        QStringList texts;
        for (const QLabel* label : widget->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }
};

TEST_F(ActivityCardWidget, IdlePillHintDependsOnConnectedAgents)
{
    auto card = makeCard();
    // A card with no sessions starts idle, and its hint asks the user to connect agents until
    // setAnyConnected reports that some are.
    EXPECT_EQ(card->layout(), ActivityCard::Layout::idle);
    QStringList texts = labelTexts(card->content());
    EXPECT_TRUE(texts.contains(QStringLiteral("Ready when you are")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Connect your agents in Settings \u2192 Integrations.")));
    card->setAnyConnected(true);
    texts = labelTexts(card->content());
    EXPECT_TRUE(texts.contains(QStringLiteral("Start a coding session to see it here.")));

    // Under the other styles the board's empty state stands in for the pill.
    card->setStyle(CVInterfaceStyle::focus);
    EXPECT_EQ(card->layout(), ActivityCard::Layout::board);
    EXPECT_TRUE(card->board()->shownTexts().contains(QStringLiteral("All quiet")));
}

TEST_F(ActivityCardWidget, ClassicListHasRowsAndLinesAndScrollsPastItsCap)
{
    auto card = makeCard();
    // With three sessions and full false, classic still shows one card; only the full call below
    // switches it to the list.
    card->setSessions(sessions(3), false);
    EXPECT_EQ(card->layout(), ActivityCard::Layout::single);

    card->setSessions(sessions(3), true);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::list);
    EXPECT_EQ(card->listRows()->size(), 3u);
    auto* scroll = card->content()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Three rows and two hairlines between them.
    int lines = 0;
    // Only direct children of the scrolled widget count. A hairline is recognized by a height of
    // one, or by a maximum height of one while the card is not yet shown and its sizes are
    // unsettled.
    for (const QWidget* child : scroll->widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->height() == 1 || child->maximumHeight() == 1)
            ++lines;
    }
    EXPECT_EQ(lines, 2);
    card->show();
    // With 600 pixels of room the three rows fit, so the card takes exactly its own height hint
    // and nothing scrolls.
    layOut(*card, 600);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "three rows, all in view";
    EXPECT_EQ(card->height(), card->sizeHint().height());
}

// The list of a hovered panel takes the room the screen leaves below the panel before it
// scrolls: as many rows as fit there, never a cap of its own that leaves the screen unused.
TEST_F(ActivityCardWidget, TheHoveredListGrowsIntoTheScreensRoomBeforeItScrolls)
{
    struct Case
    {
        CVInterfaceStyle style;
        int sessions;
        int room;
    };
    // 2000 pixels is meant to hold all thirteen rows and 420 to force scrolling, but the branch
    // below goes by the card's own height hint either way.
    const Case cases[] = {
        {CVInterfaceStyle::classic, 13, 2000},
        {CVInterfaceStyle::focus, 13, 2000},
        {CVInterfaceStyle::studio, 13, 2000},
        {CVInterfaceStyle::classic, 13, 420},
        {CVInterfaceStyle::focus, 13, 420},
        {CVInterfaceStyle::aurora, 13, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString() + " in " + std::to_string(c.room));
        auto card = makeCard();
        card->setStyle(c.style);
        card->setSessions(sessions(c.sessions), true);
        card->show();
        layOut(*card, c.room);
        auto* scroll = card->content()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // The scrolled widget's hint is the full height of all its rows, whether in view or not.
        const int rows = scroll->widget()->sizeHint().height();
        if (card->sizeHint().height() <= c.room) {
            // Room for every row: all of them in view, nothing said of more.
            EXPECT_GT(rows, 300 * CVFont::contentScaleFactor()) << "thirteen rows are taller than the old cap";
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
            // wordsBelow gives an empty string when nothing lies below the view, and some words
            // when rows do.
            EXPECT_EQ(ScrollCue::wordsBelow(scroll), QString());
        } else {
            // The card fills the room, and the list scrolls within it.
            EXPECT_EQ(card->height(), c.room);
            EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
            EXPECT_FALSE(ScrollCue::wordsBelow(scroll).isEmpty());
        }
    }
}

TEST_F(ActivityCardWidget, AnOpenReplyFieldGrowsTheListUpToItsCapAndStaysInView)
{
    struct Case
    {
        CVInterfaceStyle style;
        int sessions;
        bool capped;
    };
    const std::vector<Case> cases{
        {CVInterfaceStyle::classic, 2, false},
        {CVInterfaceStyle::classic, 20, true},
        {CVInterfaceStyle::focus, 1, false},
        {CVInterfaceStyle::focus, 20, true},
        {CVInterfaceStyle::aurora, 1, false},
        {CVInterfaceStyle::aurora, 20, true},
        {CVInterfaceStyle::studio, 1, false},
        {CVInterfaceStyle::studio, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString() + " " + std::to_string(c.sessions));
        const bool classic = c.style == CVInterfaceStyle::classic;
        auto card = makeCard();
        card->setStyle(c.style);
        card->setSessions(sessions(c.sessions), true);
        // The reply control waits for the folder checks made off the GUI thread.
        ASSERT_TRUE(testing::spinUntil([] { return !SessionChecks::shared().checking(); }));
        // Classic keeps its rows in the card's own list pool, and every other style keeps them in
        // the board's pool.
        SessionRowPool* rows = classic ? card->listRows() : card->board()->rows();
        ASSERT_NE(rows, nullptr);
        auto* scroll = card->content()->findChild<ListScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Shown, focused and laid out at the size it asks for, as the panel lays it out on a screen
        // with this much room below its bar.
        constexpr int kRoom = 400;
        card->show();
        // The window is made active so the reply field can take keyboard focus, which is asserted
        // below.
        QApplication::setActiveWindow(card.get());
        layOut(*card, kRoom);
        const QWidget* viewport = scroll->viewport();
        auto place = [viewport](const QWidget* widget) {
            return QRect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        };

        // The lowest row that starts in view: its reply field opens below the list's bottom
        // unless the list grows or scrolls.
        SessionRow* row = nullptr;
        // Scanning every id keeps the last visible row whose top is inside the viewport, which is
        // the lowest row that starts in view; a null row is skipped.
        for (int i = 0; i < c.sessions; ++i) {
            SessionRow* candidate = rows->row("s" + std::to_string(i));
            if (candidate && candidate->isVisible() && place(candidate).top() < viewport->height())
                row = candidate;
        }
        ASSERT_NE(row, nullptr);
        // The scroll area's height before the field opens, used to show that it grew rather than
        // shrank.
        const int before = scroll->height();
        // Hover is set first, as a pointer over the row would set it, before the reply toggle
        // opens the field.
        row->setHovering(true);
        row->toggleReply();
        ASSERT_TRUE(row->replying());
        ASSERT_TRUE(row->findChild<QLineEdit*>(QStringLiteral("replyField"))->hasFocus());
        // Laid out again so the card can answer the taller row, growing up to the room and then
        // scrolling the row into view.
        layOut(*card, kRoom);

        EXPECT_TRUE(viewport->rect().contains(place(row)))
            << "row at " << place(row).top() << ".." << place(row).bottom() << " in a viewport of "
            << viewport->height();
        EXPECT_TRUE(viewport->rect().contains(place(row->findChild<QLineEdit*>(QStringLiteral("replyField")))));
        // With twenty sessions the list already fills the room, so the card must stay exactly at
        // kRoom and scroll instead of growing.
        if (c.capped) {
            EXPECT_EQ(card->height(), kRoom);
        } else {
            // Taller where the row outgrew what the list had (aurora's rows have room for it).
            EXPECT_GE(scroll->height(), before);
            EXPECT_LE(card->height(), kRoom);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the list grows with the row, all of it in view";
        }
    }
}

TEST_F(ActivityCardWidget, SessionsThatReadAlikeAreToldApartByTheStartOfTheirIdInEveryStyle)
{
    // Two sessions in one folder without a task read alike: each then shows the start of its id,
    // as the palette does; a session whose title is its own shows none.
    std::vector<SessionActivity> list = sessions(3);
    // The ids share nothing at the start, so their leading parts differ. list[2] gets its own
    // folder, which gives it a title of its own.
    list[0].sessionId = "aaaa1111-first";
    list[1].sessionId = "bbbb2222-second";
    list[2].sessionId = "cccc3333-other";
    list[2].folder = "docs";
    for (const SessionActivity& session : list)
        phases[session.sessionId] = SessionPhase::working;
    for (const CVInterfaceStyle& style :
         {CVInterfaceStyle::classic, CVInterfaceStyle::focus, CVInterfaceStyle::aurora, CVInterfaceStyle::studio}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        auto card = makeCard();
        card->setStyle(style);
        card->setSessions(list, true);
        SessionRowPool* rows = style == CVInterfaceStyle::classic ? card->listRows() : card->board()->rows();
        ASSERT_NE(rows, nullptr);
        // The first two titles are proved equal, so the suffix checked below is what tells those
        // two rows apart.
        const QString plain = SessionRowModel::titleOf(list[0]);
        ASSERT_EQ(plain, SessionRowModel::titleOf(list[1]));
        EXPECT_EQ(rows->row(list[0].sessionId)->model().title, plain + QStringLiteral(" \u00B7 aaaa1111"));
        EXPECT_EQ(rows->row(list[1].sessionId)->model().title, plain + QStringLiteral(" \u00B7 bbbb2222"));
        EXPECT_EQ(rows->row(list[2].sessionId)->model().title, SessionRowModel::titleOf(list[2]));

        // Once the other is gone, the row reads as its title alone again.
        card->setSessions({list[0], list[2]}, true);
        // The same pool is reused, so the row must update its title rather than keep the old
        // suffix.
        EXPECT_EQ(rows->row(list[0].sessionId)->model().title, plain);
    }
}

TEST_F(ActivityCardWidget, ALongListMakesRowsOnlyAsItIsScrolled)
{
    for (const CVInterfaceStyle& style : {CVInterfaceStyle::classic, CVInterfaceStyle::focus}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        auto card = makeCard();
        card->setStyle(style);
        // A thousand sessions make only kRowBatch rows at first, both before and after layout in
        // 400 pixels. Scrolling to the end makes more rows, yet still fewer than the thousand.
        card->setSessions(sessions(1000), true);
        SessionRowPool* rows = style == CVInterfaceStyle::classic ? card->listRows() : card->board()->rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->size(), ActivityCard::kRowBatch) << "a thousand sessions, one batch of rows";
        auto* scroll = card->content()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        card->show();
        layOut(*card, 400);
        EXPECT_EQ(rows->size(), ActivityCard::kRowBatch) << "more rows than the room holds, one batch";
        // The count is read right after setValue with no event processing, so the next batch must
        // be made during the scroll bar's value change.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        EXPECT_GT(rows->size(), ActivityCard::kRowBatch) << "scrolled to the end, the next batch is made";
        EXPECT_LT(rows->size(), 1000u);
    }
}

TEST_F(ActivityCardWidget, RedrawsEveryFiveSecondsWithTheTimeItIsGiven)
{
    auto card = makeCard();
    // Found by object name, the redraw timer must already be running at 5000 ms once the card is
    // constructed.
    EXPECT_TRUE(card->findChild<QTimer*>(QStringLiteral("redrawTimer"))->isActive());
    EXPECT_EQ(card->findChild<QTimer*>(QStringLiteral("redrawTimer"))->interval(), 5000);
    card->setStyle(CVInterfaceStyle::studio);
    std::vector<SessionActivity> list = sessions(2);
    std::vector<double> asked;
    // This card records the time passed with each phase query and always answers working.
    auto observed = std::make_unique<ActivityCard>([&asked](const SessionActivity&, double at) {
        asked.push_back(at);
        return SessionPhase::working;
    });
    observed->setStyle(CVInterfaceStyle::studio);
    observed->setClock([this] { return now; });
    // Queries made during construction and setStyle are dropped, so only setSessions' queries are
    // checked.
    asked.clear();
    // Moving the clock by five seconds just before setSessions shows that the card asks its clock
    // at that moment rather than keeping an earlier time.
    now += 5;
    observed->setSessions(list, false);
    ASSERT_FALSE(asked.empty());
    for (double at : asked)
        EXPECT_EQ(at, now);
    // Both sessions answered working, so the board's header counts two.
    EXPECT_EQ(observed->board()->header().working, 2);
}

TEST_F(ActivityCardWidget, SingleCardShowsAHostileTitleLiterally)
{
    auto card = makeCard();
    std::vector<SessionActivity> list = sessions(1);
    // The hostile title and the markup in the user message must come through as typed; the
    // expected title carries "project · " before the custom title.
    list[0].customTitle = testing::kHostileTitle;
    list[0].userMessage = "<i>hi</i>";
    card->setSessions(list, true);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::single);
    const auto* title = card->content()->findChild<LinesLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text().toStdString(), "project · " + testing::kHostileTitle);
    const auto* you = card->content()->findChild<LinesLabel*>(QStringLiteral("userMessage"));
    ASSERT_NE(you, nullptr);
    EXPECT_EQ(you->text().toStdString(), "You: <i>hi</i>");
    // Every label under the content must be plain text, so markup in a session field is shown as
    // characters and never rendered.
    for (const QLabel* label : card->content()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();

    // The same card is kept while nothing changes, so nothing flickers on the 5 s redraw.
    QWidget* before = card->content();
    card->refresh();
    EXPECT_EQ(card->content(), before);
}

TEST_F(ActivityCardWidget, ALongTitleBesideItsChipsGoesOnToASecondLineRatherThanBeingCut)
{
    auto card = makeCard();
    // A long custom title together with a branch, a dirty flag and a context count puts chips
    // beside the title.
    std::vector<SessionActivity> list = sessions(1);
    list[0].customTitle = "Fix the flaky login test for expired tokens";
    list[0].gitBranch = "feature/login-retry";
    list[0].gitDirty = true;
    list[0].contextTokens = 123456;
    card->setSessions(list, true);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::single);
    card->show();
    card->adjustSize();
    QCoreApplication::processEvents();
    const auto* title = card->content()->findChild<LinesLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    // shownLines reports the lines drawn and whether any text was dropped; joined back together,
    // they must rebuild the whole title.
    const CutLines shown = title->shownLines();
    EXPECT_FALSE(shown.cut) << shown.lines.join(QStringLiteral(" / ")).toStdString();
    EXPECT_EQ(shown.lines.join(QLatin1Char(' ')).simplified(), title->text());
    // The header gives it the height of its lines, so a second is drawn, not cut off below.
    EXPECT_LE(shown.lines.size(), 2);
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
}

TEST_F(ActivityCardWidget, TheTitleGetsItsRoomBeforeItsChipsInANarrowPanelAtLargeText)
{
    std::vector<SessionActivity> list = sessions(1);
    list[0].customTitle = "Fix the flaky login test for expired tokens";
    list[0].gitBranch = "feature/login-retry";
    list[0].gitDirty = true;
    list[0].contextTokens = 172000;
    // Both the default scale and 1.6 are tried in a 420 pixel panel, and each pass sets the scale
    // and width before making the card that reads them.
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE(scale);
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        CVSettings::panelWidth.set(420);
        auto card = makeCard();
        card->setSessions(list, true);
        ASSERT_EQ(card->layout(), ActivityCard::Layout::single);
        card->show();
        card->adjustSize();
        QCoreApplication::processEvents();
        const auto* title = card->content()->findChild<LinesLabel*>(QStringLiteral("title"));
        const auto* line = card->content()->findChild<QWidget*>(QStringLiteral("titleLine"));
        ASSERT_TRUE(title && line);
        // A chip still drawn means the title kept at least its first words.
        bool chipShown = false;
        for (const QWidget* chip : line->findChildren<QWidget*>()) {
            // The title itself is skipped; every other visible child of the line with a width
            // counts as a chip.
            if (chip != title && chip->isVisible() && chip->width() > 0) {
                chipShown = true;
                // Never over the title, never past the line.
                EXPECT_GE(chip->x(), title->geometry().right());
                EXPECT_LE(chip->geometry().right(), line->width());
            }
        }
        if (chipShown) {
            // Whenever a chip is shown, the title must keep at least 100 scaled points, rounded
            // up, with one pixel allowed for rounding.
            EXPECT_GE(title->width(), int(std::ceil(CVFont::scaledSize(100))) - 1);
        }
    }
}

TEST_F(ActivityCardWidget, LockedScreenReachesRowsMadeLater)
{
    auto card = makeCard();
    // Decisions are turned off before any rows exist. Rows made afterwards must still take the
    // setting, and turning it back on must reach a row that already exists.
    card->setDecisionsAllowed(false);
    card->setSessions(sessions(2), true);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::list);
    SessionRow* row = card->listRows()->row("s0");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->model().controls.inputEnabled);
    card->setDecisionsAllowed(true);
    EXPECT_TRUE(row->model().controls.inputEnabled);

    // Repeats the locked case for board rows after a style switch, with rows made once decisions
    // are already off.
    card->setStyle(CVInterfaceStyle::aurora);
    card->setDecisionsAllowed(false);
    card->setSessions(sessions(2), true);
    SessionRow* boardRow = card->board()->rows()->row("s1");
    ASSERT_NE(boardRow, nullptr);
    EXPECT_FALSE(boardRow->model().controls.inputEnabled);
}

TEST_F(ActivityCardWidget, UpdatesFromTheChangedSessionsShowWhatAWholeCopyShows)
{
    // A store's sessions under a random stream of changes: the card told only which sessions
    // changed shows, row by row and in order, what a card given every session afresh shows.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Fixed seeds keep each random run repeatable.
        std::mt19937 random(seed);
        // store maps ids to sessions, order is the shown order, and changed collects the ids
        // touched since the last frame.
        std::map<std::string, SessionActivity> store;
        int made = 0;
        auto add = [&] {
            const std::string id = "s" + std::to_string(made++);
            store[id] = localSession(id, folder);
            phases[id] = SessionPhase::working;
            return id;
        };
        // Six sessions to begin with; order starts in the store's sorted id order.
        for (int i = 0; i < 6; ++i)
            add();
        std::vector<std::string> order;
        for (const auto& [id, session] : store)
            order.push_back(id);
        auto incremental = makeCard();
        auto whole = makeCard();
        std::set<std::string> changed;
        bool first = true;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // An emptied order gets one new session so the modulo below never divides by zero.
            if (order.empty())
                order.push_back(add());
            std::string id = order[random() % order.size()];
            // There are five kinds of step: a new title, a new user message, a removal, an
            // insertion at a random spot, or a reshuffle that marks no session as changed.
            switch (random() % 5) {
            case 0:
                store[id].customTitle = "title " + std::to_string(step);
                break;
            case 1:
                store[id].userMessage = "message " + std::to_string(step);
                break;
            case 2: // gone from the store
                store.erase(id);
                order.erase(std::find(order.begin(), order.end(), id));
                break;
            case 3:
                // The new id replaces the one picked, so only the added session is marked changed.
                id = add();
                // The insert position runs from 0 to order.size(), so either end is possible.
                order.insert(order.begin() + static_cast<long>(random() % (order.size() + 1)), id);
                break;
            case 4: // an order changed by time alone: no session changed
                std::shuffle(order.begin(), order.end(), random);
                id.clear();
                break;
            }
            if (!id.empty())
                changed.insert(id);
            // About a third of steps skip the frame, so changes pile up in changed before a frame
            // sees them.
            if (random() % 3 == 0)
                continue; // several changes before the next frame
            // records point into store, whose nodes stay put when other entries are inserted or
            // erased, while copies hand the whole card plain values.
            std::vector<const SessionActivity*> records;
            std::vector<SessionActivity> copies;
            for (const std::string& shown : order) {
                records.push_back(&store.at(shown));
                copies.push_back(store.at(shown));
            }
            // The first frame passes no change set; later frames pass only the ids changed since
            // the previous frame.
            incremental->updateSessions(records, first ? nullptr : &changed, true);
            whole->setSessions(copies, true);
            changed.clear();
            first = false;
            // Rows are compared only in the list layout; in other layouts the two cards only have
            // to agree on the layout.
            ASSERT_EQ(incremental->layout(), whole->layout());
            if (incremental->layout() != ActivityCard::Layout::list)
                continue;
            ASSERT_EQ(incremental->listRows()->size(), order.size());
            // The incremental card is sized and shown so row positions are real, and each row's y
            // must strictly exceed the y of the row before it in order.
            incremental->resize(incremental->sizeHint());
            incremental->show();
            QCoreApplication::processEvents();
            int above = -1;
            for (const std::string& shown : order) {
                const SessionRow* mine = incremental->listRows()->row(shown);
                const SessionRow* theirs = whole->listRows()->row(shown);
                ASSERT_NE(mine, nullptr) << shown;
                ASSERT_NE(theirs, nullptr) << shown;
                EXPECT_EQ(mine->model().title, theirs->model().title) << shown;
                EXPECT_EQ(mine->model().userLine, theirs->model().userLine) << shown;
                const int y = mine->mapTo(incremental.get(), QPoint()).y();
                EXPECT_GT(y, above) << shown << " is out of order";
                above = y;
            }
        }
    }
}

} // namespace
} // namespace corvelle
