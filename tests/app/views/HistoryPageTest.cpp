/*
 * Exercises the history view: HistoryText's pure formatters (daily recap, level label, empty
 * lines, tooltips, folder names), SessionGlyph's folder tint, and HistoryList's rows, layout,
 * statistics recap, hover state and resume path. Each HistoryList test holds a TempHome for its
 * whole run, and the recap test writes its statistics under CVPaths::data(). A resume goes either
 * to a launcher injected with setLauncher or, when none is set, to the shared TerminalLauncher.
 * The tests check the shell line handed over, the note shown when nothing launches, and that the
 * close callback fires only after a launch succeeds.
 */
#include "app/views/HistoryPage.h"

#include "app/services/TerminalLauncher.h"
#include "app/views/HistoryText.h"
#include "core/base/Dates.h"
#include "core/protocol/CVPaths.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Builds an entry whose title is "task " plus the id and whose time is 600 seconds before now; the
// tests depend only on the id, source and folder.
ResumeEntry entry(const std::string& id, const std::string& source = "claude", const std::string& cwd = "/work/app")
{
    return {id, source, cwd, "task " + id, nowUnix() - 600};
}

TEST(HistoryTextTest, RecapLevelEmptyLinesAndTooltips)
{
    struct Case
    {
        StatsLog::Counters today;
        const char* text;
    };
    // Whatever order the counters come in, the recap lists sessions, approved, auto and replies in
    // that order, with a singular noun for a count of 1, as in the fourth case. Counters the recap
    // does not know, or no counters at all, give the quiet line.
    const Case cases[] = {
        {{}, "Quiet day so far."},
        {{{"sessions", 1}, {"replies", 2}}, "Today: 1 session \u00B7 2 replies"},
        {{{"approved", 5}}, "Today: 5 approved"},
        {{{"replies", 1}, {"autoApproved", 4}, {"approved", 12}, {"sessions", 3}},
         "Today: 3 sessions \u00B7 12 approved \u00B7 4 auto \u00B7 1 reply"},
        {{{"other", 9}}, "Quiet day so far."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HistoryText::recap(c.today).toStdString(), c.text);
    EXPECT_EQ(HistoryText::level(3), "Lv.3");
    EXPECT_EQ(HistoryText::emptyText(true), QStringLiteral("Loading sessions\u2026"));
    EXPECT_EQ(HistoryText::emptyText(false), "No Claude Code or Codex sessions to resume.");

    EXPECT_EQ(HistoryText::tooltip(entry("abc", "codex")), "/work/app\ncodex resume abc");
    EXPECT_EQ(HistoryText::tooltip(entry("abc", "claude")), "/work/app\nclaude --resume abc");
    // An unknown source falls back to the claude form in the tooltip, although resume refuses it
    // further down.
    EXPECT_EQ(HistoryText::tooltip(entry("abc", "gemini")), "/work/app\nclaude --resume abc");

    // A trailing slash is dropped before taking the last component, the root stays "/", and spaces
    // are kept.
    const std::pair<const char*, const char*> folders[] = {
        {"/home/me", "me"}, {"/", "/"}, {"/work/app/", "app"}, {"/work/my app", "my app"}};
    for (const auto& [cwd, name] : folders)
        EXPECT_EQ(HistoryText::folderName(cwd).toStdString(), name) << cwd;
}

TEST(HistoryTextTest, FolderColoursFollowTheDjb2HashOfTheUtf8Bytes)
{
    // The empty name hashes to 5381, and 5381 mod 6 is 5: the last colour.
    EXPECT_EQ(SessionGlyph::tint(""), QColor(95, 149, 141));
    // "a": 5381 * 33 + 97 = 177670, mod 6 = 4.
    EXPECT_EQ(SessionGlyph::tint("a"), QColor(155, 127, 168));
    // Bytes, not characters: "é" is two bytes (0xC3 0xA9).
    const std::uint32_t hash = (5381u * 33 + 0xC3) * 33 + 0xA9;
    // This must list the colours in SessionGlyph's order, because the expected colour is indexed
    // by the hash mod 6.
    const QColor palette[] = {
        {199, 126, 82}, {127, 163, 107}, {113, 137, 184}, {191, 160, 90}, {155, 127, 168}, {95, 149, 141}};
    EXPECT_EQ(SessionGlyph::tint("\xC3\xA9"), palette[hash % 6]);
    // The const char* and std::string overloads must agree.
    EXPECT_EQ(SessionGlyph::tint("corvelle"), SessionGlyph::tint(std::string("corvelle")));
}

class HistoryListTest : public ::testing::Test
{
protected:
    TempHome home;
};

TEST_F(HistoryListTest, ShowsRowsOrTheRightEmptyLineAndCapsTheListHeight)
{
    HistoryList list;
    // Nothing to click while loading or empty: the header offers no resume then.
    list.setEntries({}, true);
    EXPECT_EQ(list.emptyText(), QStringLiteral("Loading sessions\u2026"));
    EXPECT_EQ(list.hintText(), QString());
    list.setEntries({}, false);
    EXPECT_EQ(list.emptyText(), "No Claude Code or Codex sessions to resume.");
    EXPECT_EQ(list.hintText(), QString());
    // Rows win over the loading flag: with entries present, the empty line is blank and the hint
    // appears even while loading.
    list.setEntries({entry("a"), entry("b")}, true);
    EXPECT_EQ(list.emptyText(), QString());
    EXPECT_EQ(list.hintText(), QStringLiteral("click to resume"));
    ASSERT_EQ(list.rows().size(), 2u);
    EXPECT_EQ(list.rows()[0]->entry().id, "a");
    // Two rows fit below the cap, while sixty are clamped to exactly kMaxListHeight, so the list
    // scrolls instead of growing.
    const int two = list.listHeight();
    EXPECT_GT(two, 0);
    EXPECT_LT(two, HistoryList::kMaxListHeight);

    std::vector<ResumeEntry> sixty;
    for (int i = 0; i < 60; ++i)
        sixty.push_back(entry("s" + std::to_string(i)));
    list.setEntries(sixty, false);
    EXPECT_EQ(list.rows().size(), 60u);
    EXPECT_EQ(list.listHeight(), HistoryList::kMaxListHeight);
}

TEST_F(HistoryListTest, TheEmptyLineSitsUnderTheRecapAndTheCloseButtonIsARoundMark)
{
    // The 5 pt above the rows goes with the rows: "Loading…" starts where they would start less 5.
    HistoryList list;
    list.setEntries({}, true);
    // The widget is shown and its layout activated so that y() reports real geometry rather than
    // the default position.
    list.show();
    list.layout()->activate();
    QLabel* emptyLine = nullptr;
    for (QLabel* label : list.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Loading sessions\u2026"))
            emptyLine = label;
    ASSERT_NE(emptyLine, nullptr);
    const int emptyTop = emptyLine->y();
    list.setEntries({entry("a")}, false);
    list.layout()->activate();
    const auto* scroll = list.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // With one row, the scroll area sits 5 px below where the empty line stood, which places that
    // line in the 5 px gap.
    EXPECT_EQ(scroll->y() - emptyTop, 5);

    const auto* close = list.findChild<QAbstractButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->size(), QSize(20, 20));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Close history"));
    QImage image(close->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // render is non-const, and DrawChildren omits the background so only the button's own painting
    // reaches the transparent image.
    const_cast<QAbstractButton*>(close)->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // A faint white disc: its rim is drawn, its corners are not.
    EXPECT_GT(qAlpha(image.pixel(10, 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST_F(HistoryListTest, RowsAreKeptBySessionAcrossRefreshes)
{
    HistoryList list;
    list.setEntries({entry("a"), entry("b")}, false);
    // Row b moves from index 1 to 0 as the same widget, row a is dropped, and c gets a new row.
    HistoryRow* b = list.rows()[1];
    list.setEntries({entry("b"), entry("c")}, false);
    ASSERT_EQ(list.rows().size(), 2u);
    EXPECT_EQ(list.rows()[0], b);
    EXPECT_EQ(list.rows()[1]->entry().id, "c");
}

TEST_F(HistoryListTest, RecapReadsTodaysStatistics)
{
    // The data directory is created first so that StatsLog::bump has somewhere to write; one
    // session and two approvals give the expected recap.
    fs::create_directories(CVPaths::data());
    StatsLog::bump("sessions", nowUnix());
    StatsLog::bump("approved", nowUnix());
    StatsLog::bump("approved", nowUnix());
    HistoryList list;
    EXPECT_EQ(list.recapText(), QStringLiteral("Today: 1 session \u00B7 2 approved"));
}

TEST_F(HistoryListTest, AClickResumesThroughTheLauncherAndClosesOnlyWhenLaunched)
{
    struct Launch
    {
        std::string line;
        std::string purpose;
    };
    std::vector<Launch> launches;
    bool succeed = false;
    int closes = 0;
    HistoryList list;
    list.setClose([&] { ++closes; });
    // The fake launcher calls done synchronously, so the note and the close count can be checked
    // right after resume returns.
    list.setLauncher([&](const std::string& line, const std::string& purpose, std::function<void(bool)> done) {
        launches.push_back({line, purpose});
        done(succeed);
    });

    list.setEntries({entry("it's", "claude", "/work/o'brien"), entry("019b-x", "codex", "/w")}, false);
    list.resume(list.rows()[0]->entry());
    ASSERT_EQ(launches.size(), 1u);
    // Each single quote is closed, escaped and reopened as '\'', so the o'brien folder and the
    // it's id stay one shell word each.
    EXPECT_EQ(launches[0].line, "cd '/work/o'\\''brien' && claude --resume 'it'\\''s'");
    EXPECT_EQ(launches[0].purpose, "resuming the session");
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(list.noteText(), "No terminal could be started to resume the session.");

    succeed = true;
    list.resume(list.rows()[1]->entry());
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].line, "cd '/w' && codex resume '019b-x'");
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(list.noteText(), "");

    // Ids and folders come from files agents wrote: anything that cannot be quoted safely for
    // a shell line never reaches the launcher.
    for (const ResumeEntry& hostile : {entry("-rf"),
                                       entry("a\nrm -rf ~"),
                                       entry("ok", "claude", "relative/dir"),
                                       entry("ok", "claude", "/w\x1b]0;x"),
                                       entry("ok", "gemini")}) {
        list.setEntries({hostile}, false);
        list.resume(list.rows()[0]->entry());
        EXPECT_TRUE(list.noteText().startsWith("This session can't be resumed from here"))
            << list.noteText().toStdString();
    }
    EXPECT_EQ(launches.size(), 2u);
}

TEST_F(HistoryListTest, WithoutAHostLauncherTheApplicationsTerminalLauncherRunsTheLine)
{
    struct RecordingLauncher final : TerminalLauncher
    {
        bool run(const std::string& line, const std::string& purpose, const std::optional<std::string>&) override
        {
            lines.push_back(line + " | " + purpose);
            return true;
        }
        std::vector<std::string> lines;
    } launcher;
    // With no setLauncher, resume falls back to the shared launcher; it is reset to null before
    // the stack-allocated recorder goes out of scope.
    TerminalLauncher::setShared(&launcher);
    int closes = 0;
    HistoryList list;
    list.setClose([&] { ++closes; });
    list.setEntries({entry("abc")}, false);
    list.resume(list.rows()[0]->entry());
    TerminalLauncher::setShared(nullptr);
    EXPECT_EQ(launcher.lines,
              (std::vector<std::string>{"cd '/work/app' && claude --resume 'abc' | resuming the session"}));
    EXPECT_EQ(closes, 1);
}

TEST_F(HistoryListTest, HoverShowsTheResumePill)
{
    HistoryList list;
    list.setEntries({entry("a")}, false);
    HistoryRow* row = list.rows()[0];
    const int idle = row->affordance().sizeHint().width();
    // An enter event makes the row hover and widens its affordance into the active pill, and the
    // leave event deactivates it again.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovering());
    EXPECT_TRUE(row->affordance().isActive());
    EXPECT_GT(row->affordance().sizeHint().width(), idle);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(row, &leave);
    EXPECT_FALSE(row->affordance().isActive());
}

} // namespace
