#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/views/ContextChip.h"
#include "app/views/GitChip.h"
#include "app/views/InterruptButton.h"
#include "app/views/TodoList.h"
#include "app/views/TodoProgress.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// Returns the colour with its alpha multiplied by opacity. For example, an opaque colour faded by
// 0.5 ends at alpha 0.5, and a colour already at alpha 0.8 would end at 0.4.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

TEST(SessionChipsTest, ContextPercentageWindowCapAndColour)
{
    testing::TempHome home;
    struct Case
    {
        std::int64_t tokens;
        bool shown;
        int percent;
        bool amber;
        const char* help;
    };
    // Worked through the table: 139,999 tokens floors to 69% and stays hidden, while 140,000 is
    // 70% and shows. 170,000 (85%) turns amber. 200,001 reads as only 20%, so past 200,000 the
    // percentage is taken against a larger window (850,000 gives 85%). Counts that would exceed
    // 100% stop at 100.
    const std::vector<Case> cases{
        {139'999, false, 69, false, "Context window 69% full"},
        {140'000, true, 70, false, "Context window 70% full"},
        {169'999, true, 84, false, "Context window 84% full"},
        {170'000, true, 85, true, "Context nearly full: consider /compact"},
        {200'000, true, 100, true, "Context nearly full: consider /compact"},
        {200'001, false, 20, false, "Context window 20% full"},
        {850'000, true, 85, true, "Context nearly full: consider /compact"},
        {2'500'000, true, 100, true, "Context nearly full: consider /compact"},
        // Counts no agent reports: the percentage is formed without overflowing.
        {std::numeric_limits<std::int64_t>::max(), true, 100, true, "Context nearly full: consider /compact"},
        {0, false, 0, false, "Context window 0% full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tokens);
        ContextChip chip(c.tokens);
        EXPECT_EQ(chip.model().shown, c.shown);
        EXPECT_EQ(chip.model().percent, c.percent);
        // The chip's text always carries the percentage, even when the chip is hidden.
        EXPECT_EQ(chip.model().text.toStdString(), "ctx " + std::to_string(c.percent) + "%");
        EXPECT_EQ(chip.toolTip().toStdString(), c.help);
        // The colour is amber from 85% up; below that it is the style's text colour at half alpha.
        EXPECT_EQ(chip.colour(), c.amber ? CVColor::amber() : faded(CVInterfaceStyle::current().text(), 0.5));
        // Passing nullptr asks whether the chip would be visible apart from its parents, so no
        // window has to be shown.
        EXPECT_EQ(chip.isVisibleTo(nullptr), c.shown);
        if (!c.shown) {
            // A hidden chip must report a zero size hint so it takes no room in the row.
            EXPECT_EQ(chip.sizeHint(), QSize(0, 0));
        }
    }
}

TEST(SessionChipsTest, TodoProgressCountsDoneAndNamesTheTaskUnderWay)
{
    testing::TempHome home;
    struct Case
    {
        const char* name;
        std::vector<CVTodo> todos;
        const char* count;
        double fraction;
        const char* label;
    };
    // Only "completed" counts as done. Any other status, including an unknown one such as
    // "whatever", counts as not done. The label names the first in_progress task, and an empty
    // list gives 0/0 with an empty bar.
    const std::vector<Case> cases{
        {"third in progress",
         {{"a", "completed"}, {"b", "pending"}, {"c", "in_progress"}, {"d", "pending"}},
         "1/4",
         0.25,
         "1 of 4 tasks done, now c"},
        {"none in progress", {{"a", "completed"}, {"b", "whatever"}}, "1/2", 0.5, "1 of 2 tasks done"},
        {"first of two in progress counts",
         {{"x", "in_progress"}, {"y", "in_progress"}},
         "0/2",
         0,
         "0 of 2 tasks done, now x"},
        {"empty", {}, "0/0", 0, "0 of 0 tasks done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TodoProgress progress(c.todos);
        EXPECT_EQ(progress.summary().countText().toStdString(), c.count);
        // The filled width is the done fraction of kBarWidth. For example, 1 of 4 done fills a
        // quarter of it.
        EXPECT_DOUBLE_EQ(progress.filledWidth(), TodoProgress::kBarWidth * c.fraction);
        EXPECT_EQ(progress.accessibleName().toStdString(), c.label);
    }
}

TEST(SessionChipsTest, TodoListShowsEightLinesWithTheirStatusSymbols)
{
    testing::TempHome home;
    std::vector<CVTodo> todos;
    // Nine completed tasks followed by one pending task make ten.
    for (int i = 0; i < 9; ++i)
        todos.push_back({"done " + std::to_string(i), "completed"});
    todos.push_back({"last", "pending"});
    TodoList list(todos);
    EXPECT_EQ(list.header().toStdString(), "TASKS  9/10");
    // Only eight lines are drawn, so the last one shown is "done 7", the eighth task, and "done 8"
    // and "last" are left out.
    ASSERT_EQ(list.lines().size(), 8u);
    EXPECT_EQ(list.lines().back().content.toStdString(), "done 7");
    // The two tasks left out are said, and the list is a line taller for saying it.
    struct More
    {
        std::size_t total;
        std::optional<QString> said;
    };
    // Totals up to eight give no extra line. Nine gives the singular "1 more task" and ten gives
    // the plural.
    for (const More& c : {More{0, std::nullopt},
                          More{8, std::nullopt},
                          More{9, QStringLiteral("1 more task")},
                          More{10, QStringLiteral("2 more tasks")}}) {
        SCOPED_TRACE(c.total);
        EXPECT_EQ(TodoList::moreText(c.total), c.said);
    }
    TodoList eight(std::vector<CVTodo>(todos.begin(), todos.begin() + 8));
    // The same width is used for both lists, so the only difference is the extra "more" line.
    EXPECT_GT(list.heightForWidth(240), eight.heightForWidth(240));

    const CVInterfaceStyle style = CVInterfaceStyle::current();
    struct Case
    {
        const char* status;
        const char* symbol;
        QColor symbolColour;
        QColor contentColour;
    };
    // An unknown status such as "blocked" is drawn exactly like "pending".
    const std::vector<Case> cases{
        {"completed", "checkmark.circle.fill", CVColor::go(), faded(style.text(), 0.52)},
        {"in_progress", "circle.dotted", style.accent(), style.text()},
        {"pending", "circle", faded(style.text(), 0.35), style.text()},
        {"blocked", "circle", faded(style.text(), 0.35), style.text()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const TodoList::Line line = TodoList::lineFor({"task", c.status});
        EXPECT_EQ(line.symbol.toStdString(), c.symbol);
        EXPECT_EQ(line.symbolColour, c.symbolColour);
        EXPECT_EQ(line.contentColour, c.contentColour);
    }
}

TEST(SessionChipsTest, InterruptColoursFollowHoverAndRunning)
{
    struct Case
    {
        const char* name;
        bool hovering;
        bool running;
        double opacity; // 0: the stop colour
    };
    // Hovering shows the stop colour whether or not the agent runs. Without the pointer, a running
    // agent shows text at 0.6 alpha and a waiting one at 0.3.
    const std::vector<Case> cases{
        {"running", false, true, 0.6},
        {"waiting", false, false, 0.3},
        {"hovered while running", true, true, 0},
        {"hovered while waiting", true, false, 0},
    };
    // The colours are checked under every interface style, because the dimmed colours derive from
    // each style's text colour.
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(style.rawValue().toStdString() + " " + c.name);
            const QColor expected = c.opacity == 0 ? CVColor::stop() : faded(style.text(), c.opacity);
            EXPECT_EQ(InterruptButton::colour(c.hovering, c.running, style), expected);
        }
    }
}

TEST(SessionChipsTest, InterruptCallsItsActionOncePerClick)
{
    testing::TempHome home;
    int calls = 0;
    InterruptButton button(true, [&calls] { ++calls; });
    EXPECT_EQ(button.accessibleName().toStdString(), "Interrupt agent");
    EXPECT_EQ(button.toolTip().toStdString(), "Interrupt (Esc)");
    button.click();
    button.click();
    // Each click calls the action once, with no debouncing or one-shot latch.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(button.size(), QSize(30, 30));
}

TEST(SessionChipsTest, GitChipTakesNoSpaceWithoutABranch)
{
    testing::TempHome home;
    // With no branch, the chip hides and takes no room, whatever its dirty flag says.
    GitChip none(std::nullopt, true);
    EXPECT_FALSE(none.isVisibleTo(nullptr));
    EXPECT_EQ(none.sizeHint(), QSize(0, 0));

    GitChip clean(QStringLiteral("main"), false);
    GitChip dirty(QStringLiteral("main"), true);
    EXPECT_TRUE(clean.isVisibleTo(nullptr));
    EXPECT_EQ(clean.text().toStdString(), "\u2387 main");
    // The dirty dot adds its width and spacing.
    EXPECT_EQ(dirty.sizeHint().width() - clean.sizeHint().width(), 7);

    // A branch name far wider than the chip is cut rather than stretching the row.
    GitChip huge(QString(500, QLatin1Char('b')), false);
    // However long the branch name, the chip's width stays within kMaxTextWidth plus 13.
    EXPECT_LE(huge.sizeHint().width(), GitChip::kMaxTextWidth + 13);
}

} // namespace
} // namespace corvelle
