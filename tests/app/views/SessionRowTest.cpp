/*
 * Checks the session row and its model: the brief status line, the phase colours, which controls
 * each kind of session gets, and how replies, interrupts, diffs and timeline requests reach the
 * recording terminal or come out as signals. Tests that build a full SessionRow use the
 * SessionRowControls fixture. The fixture gives them a temporary home, a RecordingTerminal that
 * notes every text sent and key pressed, and an existing work folder. After building a row, each
 * of them calls settleChecks before reading its controls, because the folder check runs on a
 * worker. Text expectations are written as the phase's status text plus a suffix, so only the part
 * after the status is spelled out in each case.
 */
#include "app/views/SessionRow.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/StyleScope.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/SessionChecks.h"
#include "app/views/ContextChip.h"
#include "app/views/PiecesLine.h"
#include "app/views/ViewsTestSupport.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <optional>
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

// Gives the status text the brief starts with, built from the session's event and tool, so the
// cases only need to state what follows it.
std::string status(const SessionActivity& session, SessionPhase phase)
{
    return phase.statusText(session.event, session.tool);
}

TEST(SessionRowTest, BriefAddsDiffCountsOrTheDetailsFirstLine)
{
    testing::TempHome home;
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one grapheme cluster
    // 120 clusters, 20 more than the cut keeps, so a cut that counted code units or bytes would
    // give a different string.
    std::string families;
    for (int i = 0; i < 120; ++i)
        families += family;
    std::string hundredFamilies;
    for (int i = 0; i < 100; ++i)
        hundredFamilies += family;

    struct Case
    {
        const char* name;
        SessionPhase phase;
        std::optional<std::vector<std::int64_t>> diffStat;
        std::optional<std::string> detail;
        std::string suffix;
    };
    // The diff counts are files, added and removed. They replace the detail only when the phase is
    // completed and exactly three numbers are given. Otherwise the detail's first line is shown,
    // cut after 100 grapheme clusters. An empty first line adds nothing, and a waiting session
    // shows no detail at all.
    const std::vector<Case> cases{
        {"three files",
         SessionPhase::completed,
         std::vector<std::int64_t>{3, 120, 4},
         "ignored",
         " · 3 files +120 \u22124"},
        {"one file", SessionPhase::completed, std::vector<std::int64_t>{1, 2, 0}, std::nullopt, " · 1 file +2 \u22120"},
        {"two numbers fall back to the detail",
         SessionPhase::completed,
         std::vector<std::int64_t>{1, 2},
         "done\nmore",
         " · done"},
        {"working shows the first line", SessionPhase::working, std::nullopt, "npm test\n--watch", " · npm test"},
        {"failed shows the first line", SessionPhase::failed, std::nullopt, "exit 1", " · exit 1"},
        {"a long line is cut after 100",
         SessionPhase::working,
         std::nullopt,
         std::string(150, 'x'),
         " · " + std::string(100, 'x')},
        {"the cut counts grapheme clusters", SessionPhase::working, std::nullopt, families, " · " + hundredFamilies},
        {"a detail that begins with a line feed adds nothing", SessionPhase::working, std::nullopt, "\nsecond", ""},
        {"waiting shows the status alone", SessionPhase::waiting, std::nullopt, "npm test", ""},
        {"diff counts only when completed",
         SessionPhase::working,
         std::vector<std::int64_t>{3, 1, 1},
         std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionActivity session = localSession("s", "/");
        session.diffStat = c.diffStat;
        session.detail = c.detail;
        const TextPieces brief = SessionRowModel::briefOf(session, c.phase, style);
        EXPECT_EQ(joined(brief).toStdString(), status(session, c.phase) + c.suffix);
        // The first piece is always the status, and it carries the phase colour.
        EXPECT_EQ(brief.front().colour,
                  c.phase == SessionPhase::working     ? style.accent()
                  : c.phase == SessionPhase::waiting   ? CVColor::amber()
                  : c.phase == SessionPhase::completed ? CVColor::go()
                                                       : CVColor::stop());
    }

    // The counts are coloured piece by piece.
    SessionActivity finished = localSession("s", "/");
    finished.diffStat = std::vector<std::int64_t>{3, 120, 4};
    const TextPieces pieces = SessionRowModel::briefOf(finished, SessionPhase::completed, style);
    // The four pieces are the status, the file count, the added count and the removed count. Each
    // count piece has its own colour: the file count is dimmed text, additions use the go colour
    // and removals the stop colour.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[1].colour, faded(style.text(), 0.52));
    EXPECT_EQ(pieces[2].colour, CVColor::go());
    EXPECT_EQ(pieces[3].colour, CVColor::stop());
}

// A session on another machine names it right after its status, whatever follows.
TEST(SessionRowTest, ARemoteSessionsBriefNamesItsHost)
{
    testing::TempHome home;
    const CVInterfaceStyle style = CVInterfaceStyle::classic;
    struct Case
    {
        const char* name;
        std::string host;
        SessionPhase phase;
        std::optional<std::vector<std::int64_t>> diffStat;
        std::string suffix;
    };
    // The host is inserted as " · on host" before the detail or the counts, and a waiting session
    // shows only the host. An invisible character in the host is written out as its code point
    // between angle brackets.
    const std::vector<Case> cases{
        {"working", "build-box", SessionPhase::working, std::nullopt, " \u00B7 on build-box \u00B7 npm test"},
        {"waiting", "deploy@prod", SessionPhase::waiting, std::nullopt, " \u00B7 on deploy@prod"},
        {"finished with counts",
         "build-box",
         SessionPhase::completed,
         std::vector<std::int64_t>{3, 120, 4},
         " \u00B7 on build-box \u00B7 3 files +120 \u22124"},
        {"a hidden character in the host is drawn as its mark",
         "prod\u202Exob",
         SessionPhase::waiting,
         std::nullopt,
         " \u00B7 on prod\u27E8U+202E\u27E9xob"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionActivity session = localSession("s", "/");
        session.host = c.host;
        session.detail = "npm test";
        session.diffStat = c.diffStat;
        EXPECT_EQ(joined(SessionRowModel::briefOf(session, c.phase, style)).toStdString(),
                  status(session, c.phase) + c.suffix);
    }
}

TEST(SessionRowTest, PhaseColoursOfTheStatus)
{
    testing::TempHome home;
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        // Interrupted shares amber with waiting, and inactive and unknown share the text colour at
        // 0.52 alpha. Only the working colour depends on the style.
        const std::vector<std::pair<SessionPhase, QColor>> cases{
            {SessionPhase::working, style.accent()},
            {SessionPhase::waiting, CVColor::amber()},
            {SessionPhase::interrupted, CVColor::amber()},
            {SessionPhase::completed, CVColor::go()},
            {SessionPhase::failed, CVColor::stop()},
            {SessionPhase::inactive, faded(style.text(), 0.52)},
            {SessionPhase::unknown, faded(style.text(), 0.52)},
        };
        for (const auto& [phase, colour] : cases) {
            SCOPED_TRACE(style.rawValue().toStdString() + " " + std::string(phase.rawValue()));
            EXPECT_EQ(SessionRowModel::briefOf(localSession("s", "/"), phase, style).front().colour, colour);
        }
    }
}

class SessionRowControls : public ::testing::Test
{
protected:
    testing::TempHome home;
    RecordingTerminal terminal;
    std::filesystem::path folder = home.path() / "work";

    void SetUp() override
    {
        std::filesystem::create_directories(folder);
    }

    // Whether a session's folder exists is looked up on a worker; the row rebuilds with the answer.
    static void settleChecks()
    {
        // spinUntil returns false if the checks never finish, so a check that hangs fails here
        // rather than hanging the test.
        EXPECT_TRUE(testing::spinUntil([] { return !SessionChecks::shared().checking(); }));
    }
};

TEST_F(SessionRowControls, WhichControlsALocalRemoteOrUnreachableSessionGets)
{
    // The folder exists, but its name holds an escape sequence. The case using it shows that
    // existing is not enough for a folder to count.
    const std::filesystem::path controlFolder = home.path() / "bad\x1b[2Jname";
    std::filesystem::create_directories(controlFolder);
    struct Case
    {
        const char* name;
        std::function<void(SessionActivity&)> change;
        SessionPhase phase;
        bool replyable;
        SessionRowModel::Controls expected;
    };
    using C = SessionRowModel::Controls;
    const auto diffStat = [](SessionActivity& s) { s.diffStat = std::vector<std::int64_t>{1, 2, 3}; };
    // The remote cases, the relative, missing and control-character folders, and a terminal that
    // cannot take text while working all end with the same reduced set of controls, whatever the
    // phase or diff counts. A terminal that cannot take text still keeps the finished row's diff
    // flag. Only "no terminal" changes the set in its own way.
    const std::vector<Case> cases{
        {"local, working", {}, SessionPhase::working, true, C{true, false, true, true, true, true, true, true}},
        {"local, waiting", {}, SessionPhase::waiting, true, C{true, false, true, true, true, false, true, true}},
        {"local, finished with a diff",
         diffStat,
         SessionPhase::completed,
         true,
         C{true, true, true, true, false, false, true, true}},
        {"finished without diff counts",
         {},
         SessionPhase::completed,
         true,
         C{true, false, true, true, false, false, true, true}},
        {"remote",
         [&](SessionActivity& s) {
             s.host = "build-box";
             diffStat(s);
         },
         SessionPhase::completed,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"remote while working",
         [](SessionActivity& s) { s.host = "build-box"; },
         SessionPhase::working,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"terminal cannot take text",
         diffStat,
         SessionPhase::completed,
         false,
         C{true, true, true, false, false, false, true, true}},
        {"terminal cannot take text, working",
         {},
         SessionPhase::working,
         false,
         C{true, false, true, false, false, false, true, true}},
        {"no folder",
         [&](SessionActivity& s) {
             s.cwd.reset();
             diffStat(s);
         },
         SessionPhase::completed,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"relative folder",
         [&](SessionActivity& s) {
             s.cwd = "work";
             diffStat(s);
         },
         SessionPhase::working,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"folder that does not exist",
         [&](SessionActivity& s) {
             s.cwd = (folder / "gone").string();
             diffStat(s);
         },
         SessionPhase::completed,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"existing folder with a control character",
         [&](SessionActivity& s) {
             s.cwd = controlFolder.string();
             diffStat(s);
         },
         SessionPhase::completed,
         true,
         C{true, false, true, false, false, false, true, true}},
        {"no terminal",
         [](SessionActivity& s) { s.terminal.reset(); },
         SessionPhase::inactive,
         true,
         C{true, false, false, true, false, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionActivity session = localSession("s", folder);
        if (c.change)
            c.change(session);
        // Set before the row is built, because the row reads whether the terminal accepts text
        // when it builds its controls.
        terminal.replyable = c.replyable;
        SessionRow row(session, c.phase);
        settleChecks();
        EXPECT_EQ(row.model().controls, c.expected);
        EXPECT_EQ(row.findChild<QAbstractButton*>(QStringLiteral("diffButton"))->isVisibleTo(&row), c.expected.diff);
        EXPECT_EQ(row.findChild<QAbstractButton*>(QStringLiteral("interruptButton"))->isVisibleTo(&row),
                  c.expected.interrupt);
        EXPECT_EQ(row.findChild<QWidget*>(QStringLiteral("jumpArea"))->isEnabled(), c.expected.jump);
        EXPECT_EQ(row.findChild<QWidget*>(QStringLiteral("terminalIcon")) != nullptr, c.expected.terminalIcon);
        // The reply button waits for the pointer.
        EXPECT_FALSE(row.findChild<QAbstractButton*>(QStringLiteral("replyButton"))->isVisibleTo(&row));
        row.setHovering(true);
        EXPECT_EQ(row.findChild<QAbstractButton*>(QStringLiteral("replyButton"))->isVisibleTo(&row), c.expected.reply);
    }
}

TEST_F(SessionRowControls, LockedScreenDisablesRepliesAndInterrupts)
{
    SessionRow row(localSession("s", folder), SessionPhase::working);
    settleChecks();
    row.setHovering(true);
    row.toggleReply();
    row.setDraft(QStringLiteral("hello"));
    // Decisions are turned off after a draft is open, so the test covers a reply in progress when
    // the screen locks.
    row.setDecisionsAllowed(false);

    EXPECT_FALSE(row.model().controls.inputEnabled);
    EXPECT_TRUE(row.findChild<QWidget*>(QStringLiteral("replyBar"))->isVisibleTo(&row)); // the draft stays in view
    EXPECT_FALSE(row.findChild<QLineEdit*>(QStringLiteral("replyField"))->isEnabled());
    EXPECT_FALSE(row.findChild<QAbstractButton*>(QStringLiteral("replyButton"))->isEnabled());
    EXPECT_FALSE(row.findChild<QAbstractButton*>(QStringLiteral("interruptButton"))->isEnabled());
    for (QAbstractButton* quick : row.findChildren<QAbstractButton*>(QStringLiteral("quickReply")))
        EXPECT_FALSE(quick->isEnabled());

    row.send(QStringLiteral("yes"));
    row.interrupt();
    // While locked, sending, interrupting and toggling the reply bar do nothing: no text, no key
    // press, and the bar stays open with its draft.
    row.toggleReply();
    EXPECT_TRUE(terminal.sent.empty());
    EXPECT_TRUE(terminal.pressed.empty());
    EXPECT_TRUE(row.replying());
    EXPECT_EQ(row.draft().toStdString(), "hello");

    row.setDecisionsAllowed(true);
    // Once decisions are allowed again, the kept draft is sent as it was.
    row.send(row.draft());
    ASSERT_EQ(terminal.sent.size(), 1u);
    EXPECT_EQ(terminal.sent[0].text, "hello");
}

TEST_F(SessionRowControls, SendTrimsAndClosesTheBarOnlyWhenTextIsLeft)
{
    SessionRow row(localSession("s1", folder), SessionPhase::working);
    settleChecks();
    row.setHovering(true);
    QTest::mouseClick(row.findChild<QAbstractButton*>(QStringLiteral("replyButton")), Qt::LeftButton);
    ASSERT_TRUE(row.replying());
    EXPECT_TRUE(row.findChild<QWidget*>(QStringLiteral("replyBar"))->isVisibleTo(&row));
    EXPECT_EQ(row.findChild<QLineEdit*>(QStringLiteral("replyField"))->placeholderText().toStdString(),
              "Reply to Claude\u2026");

    // Blanks and line breaks alone: nothing is sent and the bar stays open with its draft.
    row.setDraft(QStringLiteral(" \t "));
    // Return in the field sends the draft.
    QTest::keyClick(row.findChild<QLineEdit*>(QStringLiteral("replyField")), Qt::Key_Return);
    EXPECT_TRUE(terminal.sent.empty());
    EXPECT_TRUE(row.replying());
    EXPECT_EQ(row.draft().toStdString(), " \t ");

    // Quick replies still send their word.
    QTest::mouseClick(row.findChildren<QAbstractButton*>(QStringLiteral("quickReply"))[1], Qt::LeftButton);
    ASSERT_EQ(terminal.sent.size(), 1u);
    EXPECT_EQ(terminal.sent[0].text, "yes");
    EXPECT_FALSE(row.replying());

    row.toggleReply();
    row.setDraft(QStringLiteral("  fix the test\n"));
    QTest::keyClick(row.findChild<QLineEdit*>(QStringLiteral("replyField")), Qt::Key_Return);
    ASSERT_EQ(terminal.sent.size(), 2u);
    // Leading blanks and the trailing line break are trimmed before sending.
    EXPECT_EQ(terminal.sent[1].text, "fix the test");
    EXPECT_EQ(terminal.sent[1].sessionId, "s1");
    // Each send carries the session id, allows the active tab, and asks for the text to be
    // submitted.
    EXPECT_TRUE(terminal.sent[1].allowActiveTab);
    EXPECT_TRUE(terminal.sent[1].submit);
    EXPECT_TRUE(row.draft().isEmpty());
    EXPECT_FALSE(row.replying());
    EXPECT_FALSE(row.findChild<QWidget*>(QStringLiteral("replyBar"))->isVisibleTo(&row));

    std::vector<std::string> words;
    for (QAbstractButton* quick : row.findChildren<QAbstractButton*>(QStringLiteral("quickReply")))
        words.push_back(quick->text().toStdString());
    EXPECT_EQ(words, (std::vector<std::string>{"continue", "yes", "no"}));
}

TEST_F(SessionRowControls, ReplyTextTable)
{
    // Trimming also removes Unicode spaces, not just ASCII ones, and keeps inner spaces. Text that
    // is empty after trimming gives nullopt, so it is never sent.
    const std::vector<std::pair<QString, std::optional<std::string>>> cases{
        {QStringLiteral("  fix the test\n"), "fix the test"},
        {QStringLiteral("\n\n"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("\u00A0ok\u2003"), "ok"},
        {QStringLiteral(" two words "), "two words"},
    };
    for (const auto& [draft, expected] : cases) {
        SCOPED_TRACE(draft.toStdString());
        EXPECT_EQ(SessionRowModel::replyText(draft), expected);
    }
}

TEST_F(SessionRowControls, DiffRunsGitInTheSessionsFolderAsArguments)
{
    // The apostrophe in the folder name checks that the path reaches the launcher unchanged, with
    // git's arguments passed as a separate list.
    const std::filesystem::path quoted = home.path() / "it's";
    std::filesystem::create_directories(quoted);
    SessionActivity session = localSession("s", quoted);
    session.event = "Stop";
    session.diffStat = std::vector<std::int64_t>{1, 0, 7};

    std::vector<std::pair<std::filesystem::path, std::vector<std::string>>> launched;
    SessionRow row(session, SessionPhase::completed);
    settleChecks();
    // The launcher is replaced, so clicking the button only records the folder and arguments and
    // runs nothing.
    row.setLaunch([&](const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
        launched.emplace_back(folder, arguments);
    });
    ASSERT_TRUE(row.findChild<QAbstractButton*>(QStringLiteral("diffButton"))->isVisibleTo(&row));
    EXPECT_EQ(row.findChild<QAbstractButton*>(QStringLiteral("diffButton"))->accessibleName().toStdString(),
              "Show diff");
    QTest::mouseClick(row.findChild<QAbstractButton*>(QStringLiteral("diffButton")), Qt::LeftButton);
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0].first, quoted);
    EXPECT_EQ(launched[0].second, (std::vector<std::string>{"git", "diff", "HEAD"}));

    // Once the phase moves on, the button and its action are gone.
    row.setSession(session, SessionPhase::working);
    row.showDiff();
    EXPECT_EQ(launched.size(), 1u);
}

TEST_F(SessionRowControls, InterruptPressesEscapeAndReportsOnlyDelivery)
{
    SessionRow row(localSession("s9", folder), SessionPhase::working);
    settleChecks();
    QSignalSpy delivered(&row, &SessionRow::interruptDelivered);
    QTest::mouseClick(row.findChild<QAbstractButton*>(QStringLiteral("interruptButton")), Qt::LeftButton);
    ASSERT_EQ(terminal.pressed.size(), 1u);
    // The Escape key is given both as a tmux key name and as a key code, along with the session id
    // and a purpose string.
    EXPECT_EQ(terminal.pressed[0].tmuxKey, "Escape");
    EXPECT_EQ(terminal.pressed[0].keyCode, 53);
    EXPECT_FALSE(terminal.pressed[0].shift);
    EXPECT_EQ(terminal.pressed[0].sessionId, "s9");
    EXPECT_EQ(terminal.pressed[0].purpose, "interrupting the agent");
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_EQ(delivered[0][0].toString().toStdString(), "s9");

    // With delivery failing, the key is still pressed but interruptDelivered is not emitted again.
    // The signal reports delivery, not the attempt.
    terminal.delivers = false;
    row.interrupt();
    EXPECT_EQ(terminal.pressed.size(), 2u);
    EXPECT_EQ(delivered.size(), 1);
}

TEST_F(SessionRowControls, TimelineButtonAsksForThisSession)
{
    SessionRow row(localSession("abc", folder), SessionPhase::working);
    settleChecks();
    QSignalSpy asked(&row, &SessionRow::timelineRequested);
    const auto buttons = row.findChildren<QAbstractButton*>();
    QAbstractButton* timeline = nullptr;
    for (QAbstractButton* button : buttons) {
        // The timeline button is found by its tooltip.
        if (button->toolTip() == QStringLiteral("Activity timeline"))
            timeline = button;
    }
    ASSERT_NE(timeline, nullptr);
    timeline->click();
    ASSERT_EQ(asked.size(), 1);
    // The signal carries the row's session id.
    EXPECT_EQ(asked[0][0].toString().toStdString(), "abc");
}

TEST_F(SessionRowControls, PaddingFollowsTheStyleAroundTheRow)
{
    const std::vector<std::pair<CVInterfaceStyle, QMargins>> cases{
        {CVInterfaceStyle::classic, QMargins(18, 9, 18, 9)},
        {CVInterfaceStyle::focus, QMargins(12, 12, 12, 12)},
        {CVInterfaceStyle::aurora, QMargins(12, 9, 12, 9)},
        {CVInterfaceStyle::studio, QMargins(12, 9, 12, 9)},
    };
    for (const auto& [style, margins] : cases) {
        SCOPED_TRACE(style.rawValue().toStdString());
        QWidget scope;
        // The row takes its style from its parent scope.
        StyleScope::set(&scope, style);
        // The row is created as a child of scope, so it is deleted with scope at the end of each
        // pass.
        auto* row = new SessionRow(localSession("s", folder), SessionPhase::working, &scope);
        EXPECT_EQ(row->mainLineMargins(), margins);
    }
}

TEST_F(SessionRowControls, ALongTitleKeepsItsRoomBeforeTheChipsAtLargeText)
{
    // A narrow panel at large text: the title keeps its first words, the terminal's name and then
    // the context gauge are left out before it is cut further, and every control stays inside
    // the row.
    SessionActivity session = localSession("s", folder);
    session.folder = "corvelle";
    session.task = "Fix the flaky socket test in the reader";
    session.contextTokens = 172'000;
    session.terminal = "gnome-terminal";
    struct Case
    {
        double scale;
        int width;
        /// Whether the chips are all kept, all left out, or (none) as the fonts make it.
        std::optional<bool> chips;
    };
    // At normal text the chips fit in 600 pixels, and at 1.6 scale in 400 pixels they never do. At
    // 1.6 in 600 pixels the outcome depends on the installed fonts, so only the ordering rules
    // below are checked for that case.
    const Case cases[] = {
        {1.0, 600, true},
        {1.6, 600, std::nullopt},
        {1.6, 400, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("text scale %1, %2 wide").arg(c.scale).arg(c.width).toStdString());
        // The text scale is set before the row is built so that the row's fonts and widths use it.
        CVSettings::d().set(QStringLiteral("contentScale"), c.scale);
        SessionRow row(session, SessionPhase::working);
        settleChecks();
        row.resize(c.width, 80);
        row.show();
        QApplication::processEvents();
        auto* title = row.findChild<LinesLabel*>(QStringLiteral("titleLabel"));
        const ContextChip* gauge = nullptr;
        for (const QWidget* child : row.findChildren<QWidget*>()) {
            if (const auto* chip = dynamic_cast<const ContextChip*>(child))
                gauge = chip;
        }
        const auto* terminal = row.findChild<QWidget*>(QStringLiteral("terminalIcon"));
        ASSERT_TRUE(title && gauge && terminal);
        const bool gaugeShown = gauge->isVisible() && gauge->width() > 0;
        EXPECT_EQ(terminal->isVisible(), row.terminalHasRoom());
        if (c.chips) {
            EXPECT_EQ(gaugeShown, *c.chips);
            EXPECT_EQ(terminal->isVisible(), *c.chips);
        }
        // The terminal's name goes first: it is never kept while the gauge is left out.
        EXPECT_FALSE(!gaugeShown && terminal->isVisible());
        // The title is cut below its first words only once both are left out.
        const int floor = int(std::ceil(CVFont::scaledSize(100)));
        // While either chip is shown, the title keeps at least 100 scaled points of width, or its
        // whole hint if that is shorter. The minus one allows for rounding.
        if (gaugeShown || terminal->isVisible()) {
            EXPECT_GE(title->width(), std::min(floor, title->sizeHint().width()) - 1);
        }
        // Every visible control's right edge must lie within the row's width at every scale.
        for (const QWidget* control : row.findChildren<QWidget*>()) {
            if (control->isVisible() && control->width() > 0) {
                EXPECT_LE(control->mapTo(&row, QPoint(control->width(), 0)).x(), row.width())
                    << control->metaObject()->className() << " " << control->objectName().toStdString();
            }
        }
    }
}

TEST_F(SessionRowControls, TitlesAndMessagesStayPlainText)
{
    SessionActivity session = localSession("s", folder);
    session.customTitle = testing::kHostileTitle;
    session.userMessage = "<b>bold?</b>";
    session.detail = "<script>alert(1)</script>";
    session.event = "PostToolUse";
    SessionRow row(session, SessionPhase::working);
    settleChecks();
    EXPECT_EQ(row.findChild<LinesLabel*>(QStringLiteral("titleLabel"))->text().toStdString(),
              "project · " + testing::kHostileTitle);
    EXPECT_EQ(joined(row.findChild<PiecesLine*>(QStringLiteral("briefLine"))->pieces()).toStdString(),
              status(session, SessionPhase::working) + " · <script>alert(1)</script>");
    // Every label in the row uses plain text, so markup in titles, messages or details is shown
    // literally and never rendered.
    for (const QLabel* label : row.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
}

} // namespace
} // namespace corvelle
