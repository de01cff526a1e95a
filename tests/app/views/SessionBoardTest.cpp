/*
 * Tests the session board in two layers: first the pure per-style look values and the header and
 * row-number text, then a StyledSessionBoard widget fed synthetic session entries. The widget
 * tests share a fixture that gives each test its own temporary home, builds entries with ids s0,
 * s1 and so on in that home, and measures any blank band below the rows after showing the board at
 * its size hint. Together they check header texts, the list height cap, rows that keep their state
 * across a refresh, that unchanged rows are not rebuilt, plain-text titles, and launch routing.
 * Tests that touch rows first wait for SessionChecks to finish its worker lookups, because the
 * rows rebuild when the answer arrives.
 */
#include "app/kit/CVColor.h"
#include "app/kit/TextLines.h"
#include "app/services/SessionChecks.h"
#include "app/views/SessionRowPool.h"
#include "app/views/StyledSessionBoard.h"
#include "app/views/ViewsTestSupport.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <map>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

using testing::localSession;
using testing::RecordingTerminal;

QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

TEST(SessionBoardTest, StyleTable)
{
    // One expected look per style. The brace-initialised cases below list their values in this
    // exact field order, so reordering fields silently shifts every expectation.
    struct Case
    {
        CVInterfaceStyle style;
        int headerSpacing, padding, rowSpacing;
        double radius;
        QColor border, fillFrom, fillTo;
        bool separators, numbers, emblem;
        const char* title;
        QColor titleColour;
    };
    const CVInterfaceStyle focus = CVInterfaceStyle::focus;
    const CVInterfaceStyle aurora = CVInterfaceStyle::aurora;
    const CVInterfaceStyle studio = CVInterfaceStyle::studio;
    // Focus draws no border or fill but uses separators, aurora shows the emblem, and studio
    // numbers its rows. Only aurora and studio tint their border from the accent.
    const std::vector<Case> cases{
        {focus,
         9,
         8,
         0,
         9,
         Qt::transparent,
         Qt::transparent,
         Qt::transparent,
         true,
         false,
         false,
         "Sessions",
         focus.text()},
        {aurora,
         12,
         12,
         7,
         15,
         faded(aurora.accent(), 0.12),
         faded(aurora.accent(), 0.11),
         faded(aurora.surface(), 0.6),
         false,
         false,
         true,
         "Your agents",
         aurora.accent()},
        {studio,
         9,
         12,
         5,
         7,
         faded(studio.accent(), 0.09),
         studio.surface(),
         studio.surface(),
         false,
         true,
         false,
         "SESSIONS",
         studio.accent()},
    };
    for (const Case& c : cases) {
        // Tags any failure with the style's raw name, so a mismatch points to one case of the
        // loop.
        SCOPED_TRACE(c.style.rawValue().toStdString());
        const SessionBoardLook look = SessionBoardLook::of(c.style);
        EXPECT_EQ(look.headerSpacing, c.headerSpacing);
        EXPECT_EQ(look.horizontalPadding, c.padding);
        EXPECT_EQ(look.rowSpacing, c.rowSpacing);
        EXPECT_EQ(look.rowRadius, c.radius);
        // QColor equality compares every channel. A zero-alpha border with other RGB values would
        // therefore not equal Qt::transparent, so any invisible border is normalised first.
        EXPECT_EQ(look.rowBorder.alpha() == 0 ? QColor(Qt::transparent) : look.rowBorder, c.border);
        EXPECT_EQ(look.rowFillFrom, c.fillFrom);
        EXPECT_EQ(look.rowFillTo, c.fillTo);
        EXPECT_EQ(look.separators, c.separators);
        EXPECT_EQ(look.rowNumbers, c.numbers);
        EXPECT_EQ(look.emblem, c.emblem);
        EXPECT_EQ(look.title.toStdString(), c.title);
        EXPECT_EQ(look.titleColour, c.titleColour);
    }
}

TEST(SessionBoardTest, HeaderCountsAndRowNumbers)
{
    struct Case
    {
        const char* name;
        std::vector<SessionPhase> phases;
        std::optional<std::string> needYou;
        std::string activity;
    };
    // The need-you count is the number of waiting sessions and is absent when there are none. The
    // activity text reads "N working" when any session works, and otherwise "N recent" counting
    // every phase. For example, waiting, waiting, completed gives "2 need you" and "3 recent",
    // because waiting does not count as working.
    const std::vector<Case> cases{
        {"one waiting, one working", {SessionPhase::waiting, SessionPhase::working}, "1 need you", "1 working"},
        {"none working",
         {SessionPhase::completed, SessionPhase::failed, SessionPhase::inactive},
         std::nullopt,
         "3 recent"},
        {"quiet pair", {SessionPhase::completed, SessionPhase::unknown}, std::nullopt, "2 recent"},
        {"two waiting",
         {SessionPhase::waiting, SessionPhase::waiting, SessionPhase::completed},
         "2 need you",
         "3 recent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionBoardHeader header = SessionBoardHeader::of(c.phases);
        EXPECT_EQ(header.needYou.has_value(), c.needYou.has_value());
        if (c.needYou) {
            EXPECT_EQ(header.needYou->toStdString(), *c.needYou);
        }
        EXPECT_EQ(header.activity.toStdString(), c.activity);
    }
    // Row numbers are one-based and padded to two digits. Wider numbers pass unpadded, so index 99
    // gives "100".
    EXPECT_EQ(SessionBoardLook::rowNumber(0).toStdString(), "01");
    EXPECT_EQ(SessionBoardLook::rowNumber(2).toStdString(), "03");
    EXPECT_EQ(SessionBoardLook::rowNumber(99).toStdString(), "100");
}

class SessionBoardWidget : public ::testing::Test
{
protected:
    // A separate home per test, whose path every synthetic entry uses as its folder.
    testing::TempHome home;
    RecordingTerminal terminal;

    /// The points of the list's viewport left blank below its last row, laid out as the panel
    /// lays the board out where it has the room.
    static int blankBelowRows(StyledSessionBoard& board)
    {
        // At the size it asks for, as the panel gives it where the screen has the room (a window's
        // own fitting would hold it to a share of the test screen).
        board.resize(board.sizeHint());
        // Shown, so the scroll area lays its viewport and rows out as the panel shows them.
        board.show();
        // Delivers the layout events queued by show, because the size hint can change once the
        // rows are laid out. The second resize and flush settle the board at that final hint.
        QCoreApplication::sendPostedEvents();
        board.resize(board.sizeHint());
        QCoreApplication::sendPostedEvents();
        // Found by object name, so the lookup depends on the board naming its scroll area
        // listScrollArea.
        auto* scroll = board.findChild<QScrollArea*>(QStringLiteral("listScrollArea"));
        int bottom = 0;
        // Only direct children of the scroll content count. Hidden widgets and any under 8 px tall
        // are ignored, and the lowest row bottom is mapped into viewport coordinates.
        for (const QWidget* row : scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!row->isHidden() && row->height() >= 8)
                bottom = std::max(bottom, row->mapTo(scroll->viewport(), QPoint(0, row->height())).y());
        // Zero means the rows end flush with the viewport, positive means an empty band, and
        // negative means the rows run past the bottom edge.
        return scroll->viewport()->height() - bottom;
    }

    // Ids follow the phase order, so phases {working, waiting} give s0 working and s1 waiting.
    // Tests look rows up by these ids.
    std::vector<SessionEntry> entries(const std::vector<SessionPhase>& phases)
    {
        std::vector<SessionEntry> result;
        for (std::size_t i = 0; i < phases.size(); ++i)
            result.push_back({localSession("s" + std::to_string(i), home.path()), phases[i]});
        return result;
    }
};

TEST_F(SessionBoardWidget, HeadersPerStyle)
{
    struct Case
    {
        CVInterfaceStyle style;
        std::vector<SessionPhase> phases;
        QStringList texts;
        int separators;
    };
    // The texts are every visible text in order. An empty list shows a style-specific empty state
    // in place of the counts.
    const std::vector<Case> cases{
        {CVInterfaceStyle::aurora,
         {SessionPhase::waiting, SessionPhase::working},
         {"Your agents", "1 need you", "1 working"},
         0},
        {CVInterfaceStyle::studio,
         {SessionPhase::completed, SessionPhase::completed, SessionPhase::failed},
         {"SESSIONS", "3 recent"},
         0},
        {CVInterfaceStyle::focus,
         {SessionPhase::working, SessionPhase::working, SessionPhase::completed},
         {"Sessions", "2 working"},
         2},
        {CVInterfaceStyle::focus, {}, {"All quiet", "Your next coding session will appear here."}, 0},
        {CVInterfaceStyle::studio, {}, {"WORKSPACE IDLE", "Your next coding session will appear here."}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString() + " " + std::to_string(c.phases.size()));
        StyledSessionBoard board(c.style);
        board.setSessions(entries(c.phases), false);
        EXPECT_EQ(board.shownTexts(), c.texts);
        EXPECT_EQ(board.separatorCount(), c.separators);
        EXPECT_EQ(board.rows()->size(), c.phases.size());
        // The empty state is checked for width only, while a filled list is checked for having no
        // blank band.
        if (c.phases.empty()) {
            EXPECT_LE(board.width(), 420);
        } else {
            // No empty band below the rows; three rows may already run past the cap.
            EXPECT_LE(blankBelowRows(board), 0);
        }
    }
}

TEST_F(SessionBoardWidget, NeedYouIsAmberAndTheRestDimmed)
{
    StyledSessionBoard board(CVInterfaceStyle::aurora);
    // The second argument is the hovered state, which also changes the list cap tested below.
    board.setSessions(entries({SessionPhase::waiting, SessionPhase::working}), true);
    const auto labels = board.findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (label->text() == QStringLiteral("1 need you")) {
            EXPECT_EQ(label->palette().color(QPalette::WindowText), CVColor::amber());
        }
        if (label->text() == QStringLiteral("1 working")) {
            // The activity label uses aurora's text colour at 45 % of its alpha, while the
            // need-you label uses plain amber.
            EXPECT_EQ(label->palette().color(QPalette::WindowText), faded(CVInterfaceStyle::aurora.text(), 0.45));
        }
    }
}

// A short list is as tall as its rows, with no empty band below them; a long one stops at the
// cap (150 pt unhovered; hovered, none of its own: the room the panel has) and scrolls.
TEST_F(SessionBoardWidget, TheListIsAsTallAsItsRowsUpToItsCap)
{
    // Three styles, two hover states and four counts make 24 boards. Twelve rows are meant to
    // reach the cap.
    for (const CVInterfaceStyle style : {CVInterfaceStyle::focus, CVInterfaceStyle::aurora, CVInterfaceStyle::studio})
        for (const bool full : {false, true})
            for (const std::size_t count : {1U, 2U, 3U, 12U}) {
                SCOPED_TRACE(style.rawValue().toStdString() + (full ? " hovered, " : " ") + std::to_string(count));
                StyledSessionBoard board(style);
                board.setSessions(entries(std::vector<SessionPhase>(count, SessionPhase::working)), full);
                const int blank = blankBelowRows(board);
                const int cap = SessionBoardLook::listCap(full);
                // Below the cap the rows must fill the viewport exactly. At the cap the scroll
                // area is held to the cap height and the remaining rows overflow.
                if (board.listHeight() < cap) {
                    EXPECT_EQ(blank, 0);
                } else {
                    // Capped: the rows run on past the bottom edge.
                    EXPECT_LT(blank, 0);
                    EXPECT_EQ(board.findChild<QScrollArea*>(QStringLiteral("listScrollArea"))->height(), cap);
                }
            }
}

TEST_F(SessionBoardWidget, RowsAndTheirDraftsSurviveARefresh)
{
    StyledSessionBoard board(CVInterfaceStyle::studio);
    std::vector<SessionEntry> list = entries({SessionPhase::working, SessionPhase::waiting, SessionPhase::completed});
    board.setSessions(list, true);
    // The rows' folders are looked up on a worker; the rows rebuild with the answer.
    ASSERT_TRUE(testing::spinUntil([] { return !SessionChecks::shared().checking(); }));
    // s1 is the waiting session, which is given hover, an open reply and a draft before the
    // refresh.
    SessionRow* row = board.rows()->row("s1");
    ASSERT_NE(row, nullptr);
    row->setHovering(true);
    row->toggleReply();
    row->setDraft(QStringLiteral("half a thought"));

    // The next redraw: the session moved on, the order changed and one session left.
    list[1].session.event = "PostToolUse";
    list[1].phase = SessionPhase::working;
    // The refresh reverses the order and drops s2. s1 has meanwhile become working.
    board.setSessions({list[1], list[0]}, true);
    // The same pointer shows the row object was reused and not recreated, which is how its draft,
    // reply and hover state survive.
    EXPECT_EQ(board.rows()->row("s1"), row);
    EXPECT_EQ(row->draft().toStdString(), "half a thought");
    EXPECT_TRUE(row->replying());
    EXPECT_TRUE(row->hovering());
    EXPECT_EQ(row->phase(), SessionPhase::working);
    EXPECT_EQ(board.rows()->row("s2"), nullptr);
    // Both remaining sessions now work, so the header drops the need-you count.
    EXPECT_EQ(board.shownTexts(), (QStringList{"SESSIONS", "2 working"}));

    // A session that comes back later starts afresh.
    board.setSessions({list[2]}, true);
    board.setSessions({list[1], list[2]}, true);
    ASSERT_NE(board.rows()->row("s1"), nullptr);
    EXPECT_TRUE(board.rows()->row("s1")->draft().isEmpty());
}

TEST_F(SessionBoardWidget, ARefreshWithOneChangedSessionTouchesOneRow)
{
    for (const CVInterfaceStyle& style : {CVInterfaceStyle::focus, CVInterfaceStyle::studio}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        StyledSessionBoard board(style);
        std::vector<SessionEntry> list =
            entries({SessionPhase::working, SessionPhase::working, SessionPhase::completed, SessionPhase::waiting});
        board.setSessions(list, true);
        // Each row's rebuild count is recorded after the first fill, so later refreshes are
        // measured relative to it.
        std::map<std::string, std::uint64_t> before;
        for (const SessionEntry& entry : list)
            before[entry.session.sessionId] = board.rows()->row(entry.session.sessionId)->rebuildCount();
        // Snapshot of every child widget. Comparing the list afterwards proves that no row or
        // separator was created or destroyed.
        const QList<QWidget*> widgets = board.findChildren<QWidget*>();

        // The same list again, and then with one session moved on.
        board.setSessions(list, true);
        list[1].session.event = "Notification";
        list[1].phase = SessionPhase::waiting;
        board.setSessions(list, true);
        for (const SessionEntry& entry : list) {
            SCOPED_TRACE(entry.session.sessionId);
            const std::uint64_t touched = entry.session.sessionId == "s1" ? 1 : 0;
            EXPECT_EQ(board.rows()->row(entry.session.sessionId)->rebuildCount(),
                      before[entry.session.sessionId] + touched);
        }
        EXPECT_EQ(board.findChildren<QWidget*>(), widgets) << "no widget made or deleted (rows, separators)";
        EXPECT_EQ(board.rows()->row("s1")->phase(), SessionPhase::waiting);
    }
}

TEST_F(SessionBoardWidget, RowsInheritTheBoardsStyleAndShowTitlesLiterally)
{
    std::vector<SessionEntry> list = entries({SessionPhase::working});
    // A title that would change meaning if read as markup. It must appear verbatim after the
    // "project · " prefix.
    list[0].session.customTitle = testing::kHostileTitle;
    for (const CVInterfaceStyle& style :
         {CVInterfaceStyle::focus, CVInterfaceStyle::aurora, CVInterfaceStyle::studio}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        StyledSessionBoard board(style);
        board.setSessions(list, false);
        SessionRow* row = board.rows()->row("s0");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->mainLineMargins(), SessionRow::mainLinePadding(style));
        EXPECT_EQ(row->findChild<LinesLabel*>(QStringLiteral("titleLabel"))->text().toStdString(),
                  "project · " + testing::kHostileTitle);
        // Qt::PlainText on every label keeps Qt from interpreting rich text in any
        // session-supplied string.
        for (const QLabel* label : board.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST_F(SessionBoardWidget, LaunchAndSignalsPassThroughTheBoard)
{
    std::vector<SessionEntry> list = entries({SessionPhase::completed});
    // Gives the completed session a diff stat, so its row can show a diff.
    list[0].session.diffStat = std::vector<std::int64_t>{1, 1, 1};
    StyledSessionBoard board(CVInterfaceStyle::focus);
    std::vector<std::filesystem::path> launched;
    board.setLaunch(
        [&](const std::filesystem::path& folder, const std::vector<std::string>&) { launched.push_back(folder); });
    board.setSessions(list, false);
    // The wait comes before touching the row, since the folder lookup rebuilds the rows when it
    // finishes.
    ASSERT_TRUE(testing::spinUntil([] { return !SessionChecks::shared().checking(); }));
    board.rows()->row("s0")->showDiff();
    // Showing the diff must reach the board's launch callback exactly once, with the session's
    // folder, which is the test home.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], home.path());
}

} // namespace
} // namespace corvelle
