/*
 * Tests parseInlineMarkup and parsePlanMarkup, which split text into MarkupRun pieces, each
 * holding shown text and style flags. A small helper renders each run as style letters, a colon
 * and its text, so every case compares one list of strings. The cases pin down which syntax turns
 * into style and which stays literal, how plans handle headings and renumber ordered lists, the
 * per-paragraph cap kShownStyleChanges on style changes, linear running time measured through
 * growthTimes, and input nested a megabyte deep.
 */
#include "app/views/InlineMarkup.h"

#include "core/base/VisibleText.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// A run as a short text: the styles as letters (s strong, e emphasis, c code, x strike,
// l link) before a colon, then the text.
std::string describe(const MarkupRun& run)
{
    std::string styles;
    if (run.strong)
        styles += 's';
    if (run.emphasis)
        styles += 'e';
    if (run.code)
        styles += 'c';
    if (run.strike)
        styles += 'x';
    if (run.link)
        styles += 'l';
    // The letters always come in the order s, e, c, x, l, so a strong link reads "sl:docs" and an
    // unstyled run reads ":text".
    return styles + ":" + run.text.toStdString();
}

std::vector<std::string> parsed(const char* text)
{
    std::vector<std::string> out;
    // The char* is decoded as UTF-8, so the cases can hold non-ASCII text; empty input gives an
    // empty list.
    for (const MarkupRun& run : parseInlineMarkup(QString::fromUtf8(text)))
        out.push_back(describe(run));
    return out;
}

} // namespace

TEST(InlineMarkup, ReadsInlineStylesAndKeepsEverythingElseLiteral)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<std::string> runs;
    };
    // Some cases hinge on detail: in "2*3*4" the asterisks between digits do open emphasis, unlike
    // underscores inside a word; a single tilde stays literal; balanced parentheses stay inside a
    // link's destination. In "*[a*](b) c*" the asterisk inside the label cannot pair with one
    // outside it.
    const Case cases[] = {
        {"plain text", "just text", {":just text"}},
        {"strong and emphasis", "a **b** *c* __d__ _e_", {":a ", "s:b", ": ", "e:c", ": ", "s:d", ": ", "e:e"}},
        {"nested", "***both*** and **bold *inner***", {"se:both", ": and ", "s:bold ", "se:inner"}},
        {"code keeps markup literal", "run `rm *.o **now**` please", {":run ", "c:rm *.o **now**", ": please"}},
        {"double backticks", "``a ` b``", {"c:a ` b"}},
        {"strike-through", "keep ~~old~~ new ~single~", {":keep ", "x:old", ": new ~single~"}},
        {"link shows its text only",
         "see [the **docs**](https://x.invalid/a_(b)) now",
         {":see ", "l:the ", "sl:docs", ": now"}},
        {"autolink", "at <https://x.invalid/p?q=1> ok", {":at ", "l:https://x.invalid/p?q=1", ": ok"}},
        {"HTML stays text", "<b>bold</b> <script>x()</script>", {":<b>bold</b> <script>x()</script>"}},
        {"escapes", "\\*not\\* \\_this\\_ \\`either\\`", {":*not* _this_ `either`"}},
        {"unclosed syntax stays as typed", "a **b `c [d](e", {":a **b `c [d](e"}},
        {"intraword underscores are not emphasis",
         "snake_case_name and 2*3*4",
         {":snake_case_name and 2", "e:3", ":4"}},
        {"spaces do not open emphasis", "a * b * c", {":a * b * c"}},
        {"block syntax, spacing and line breaks stay",
         "# Title\n\n  - item  **x**\n1. one",
         {":# Title\n\n  - item  ", "s:x", ":\n1. one"}},
        {"empty", "", {}},
        {"nested links show their innermost text", "[[a](b) c](d)", {"l:a c"}},
        {"a link's label pairs its emphasis on its own", "*[a*](b) c*", {"el:a*", "e: c"}},
        {"a destination never spans lines", "[a](b\nc)", {":[a](b\nc)"}},
        {"code span inside a label stays inside it", "[a `b](c) d`", {"l:a `b", ": d`"}},
        {"emphasis around a link styles its text", "**[a](b)**", {"sl:a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.text), c.runs);
    }
}

TEST(InlineMarkup, APlansHeadingsAreStrongWithoutTheirHashes)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::vector<std::string> runs;
    };
    // A heading needs one to six hashes and a space; it becomes strong text without its hashes,
    // its newline stays in the next run, and inline markup inside it adds to the strong style.
    const Case cases[] = {
        {"a heading over a list", "# Plan\n1. Read **it**", {"s:Plan", ":\n1. Read ", "s:it"}},
        {"levels and inline markup in a heading",
         "## Step *two*\ntext\n###### six",
         {"s:Step ", "se:two", ":\ntext\n", "s:six"}},
        {"not a heading without a space, or past six", "#tag\n####### seven", {":#tag\n####### seven"}},
        {"emphasis still spans the lines between headings", "a *b\nc* d", {":a ", "e:b\nc", ": d"}},
        {"a heading alone", "# Only", {"s:Only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> out;
        for (const MarkupRun& run : parsePlanMarkup(QString::fromUtf8(c.text)))
            out.push_back(describe(run));
        EXPECT_EQ(out, c.runs);
    }
}

TEST(InlineMarkup, APlansOrderedListsAreNumberedAsTheirAuthorWroteThem)
{
    // The numbers that start the plan's lines as drawn.
    const auto numbers = [](const QString& plan) {
        QString drawn;
        for (const MarkupRun& run : parsePlanMarkup(plan))
            drawn += run.text;
        std::vector<int> found;
        static const QRegularExpression marker(QStringLiteral("^\\s*(\\d+)[.)]"));
        for (const QString& line : drawn.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = marker.match(line);
            if (match.hasMatch())
                found.push_back(match.captured(1).toInt());
        }
        return found;
    };
    struct Case
    {
        const char* name;
        QString plan;
        std::vector<int> expected;
    };
    // The first item's number starts a list and each later item counts up from it. A heading, a
    // bullet list, a different delimiter or an intervening paragraph ends the list: after "Then:"
    // the new list starts at 4 and gives 4, 5. A nested list counts on its own, and fenced lines
    // stay as typed.
    const std::vector<Case> cases = {
        {"every item written 1", QStringLiteral("1. Read\n1. Change\n1. Test"), {1, 2, 3}},
        {"the first number starts the list", QStringLiteral("3. Read\n7. Change\n1. Test"), {3, 4, 5}},
        {"zero starts a list", QStringLiteral("0. Read\n0. Change"), {0, 1}},
        {"blank lines between items", QStringLiteral("1. Read\n\n1. Change\n\n\n1. Test"), {1, 2, 3}},
        {"an item's indented lines", QStringLiteral("1. Read\n   the callers\n\n   twice\n1. Change"), {1, 2}},
        {"a lazy line under an item", QStringLiteral("1. Read\nthe callers\n1. Change"), {1, 2}},
        {"a heading between", QStringLiteral("# Plan\n1. Read\n2. Change\n## Then\n1. Test\n1. Ship"), {1, 2, 1, 2}},
        {"a paragraph between", QStringLiteral("1. Read\n1. Change\n\nThen:\n\n4. Test\n1. Ship"), {1, 2, 4, 5}},
        {"a nested list counts on its own",
         QStringLiteral("1. Read\n   1. the parser\n   1. its callers\n1. Change\n   5. here"),
         {1, 1, 2, 2, 5}},
        {"another delimiter starts a list", QStringLiteral("1. Read\n1) Change\n1) Test"), {1, 1, 2}},
        {"a bullet list between", QStringLiteral("1. Read\n- note\n1. Change"), {1, 1}},
        {"a number in a sentence is no list", QStringLiteral("It takes\n2. steps"), {2}},
        {"numbers inside a fence stay as typed", QStringLiteral("```\n1. a\n1. b\n```\n1. Read"), {1, 1, 1}},
        {"a huge plan", QStringLiteral("1. Step\n").repeated(1200), {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // An empty expectation marks the 1200-step plan, which is checked as 1 through 1200
        // instead of being spelled out.
        if (each.expected.empty()) {
            const std::vector<int> found = numbers(each.plan);
            ASSERT_EQ(found.size(), 1200u);
            for (std::size_t i = 0; i < found.size(); ++i)
                EXPECT_EQ(found[i], int(i) + 1);
            continue;
        }
        EXPECT_EQ(numbers(each.plan), each.expected);
    }
}

TEST(InlineMarkup, RunsJoinBackToTheTextWithoutItsMarkup)
{
    // Whatever the input, the runs hold only what a reader would see, in order.
    QString joined;
    for (const MarkupRun& run : parseInlineMarkup(QStringLiteral("x **y** `z` [w](u) <ab:c>")))
        joined += run.text;
    // The autolink is shown without its angle brackets, and the link shows its label but not its
    // destination.
    EXPECT_EQ(joined, QStringLiteral("x y z w ab:c"));
}

TEST(InlineMarkup, AParagraphChangesStyleABoundedNumberOfTimesThenIsPlain)
{
    const auto pieces = [](int n, const char* piece) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += QString::fromUtf8(piece);
        return out;
    };
    const auto plain = [](const MarkupRun& run) {
        return !run.strong && !run.emphasis && !run.code && !run.strike && !run.link;
    };
    const int bound = int(kShownStyleChanges);
    struct Case
    {
        const char* name;
        QString text;
        QString shown;
        // Runs expected when below the bound; -1 where the bound applies.
        int runs;
        int paragraphs;
    };
    // Ten copies of "*a*b" make 20 runs, alternating an emphasised "a" with a plain "b", well
    // below the bound.
    const Case cases[] = {
        {"below the bound", pieces(10, "*a*b"), pieces(10, "ab"), 20, 1},
        {"emphasis far past the bound", pieces(1000, "*a*b"), pieces(1000, "ab"), -1, 1},
        {"code and links far past the bound", pieces(1000, "`c`d[e](u)f"), pieces(1000, "cdef"), -1, 1},
        {"each paragraph has its own bound",
         pieces(1000, "*a*b") + "\n" + pieces(1000, "*a*b"),
         pieces(1000, "ab") + "\n" + pieces(1000, "ab"),
         -1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MarkupRun> runs = parseInlineMarkup(c.text);
        QString joined;
        for (const MarkupRun& run : runs)
            joined += run.text;
        // Only styles are dropped, never text.
        EXPECT_EQ(joined, c.shown);
        if (c.runs >= 0) {
            EXPECT_EQ(int(runs.size()), c.runs);
            continue;
        }
        // At most the bound's changes and one more to plain, per paragraph.
        EXPECT_LE(int(runs.size()), c.paragraphs * (bound + 2));
        ASSERT_FALSE(runs.empty());
        EXPECT_TRUE(plain(runs.back()));
        // For one paragraph of 1000 pieces, the shown text is 2000 characters and the final plain
        // run must hold over 1000, so styling stops early instead of dropping out late.
        EXPECT_GT(runs.back().text.size(), c.shown.size() / (2 * c.paragraphs));
        // A new paragraph starts styled again.
        if (c.paragraphs > 1) {
            std::size_t breakRun = 0;
            // The run holding the newline ends the first paragraph; the run after it must be
            // emphasised, showing the count restarts.
            while (breakRun < runs.size() && !runs[breakRun].text.contains(QLatin1Char('\n')))
                ++breakRun;
            ASSERT_LT(breakRun + 1, runs.size());
            EXPECT_TRUE(runs[breakRun + 1].emphasis);
        }
    }
}

TEST(InlineMarkup, TimeGrowsLinearlyWithTheText)
{
    // Shapes that made a parser rescan the text from every opening character.
    struct Case
    {
        const char* name;
        std::function<QString(int)> text;
    };
    const auto repeated = [](const char* piece) {
        return [piece](int n) { return QString::fromUtf8(piece).repeated(n); };
    };
    const Case cases[] = {
        {"unclosed brackets", repeated("[")},
        {"nested links", [](int n) { return QStringLiteral("[").repeated(n) + QStringLiteral("a](b)").repeated(n); }},
        {"labels without a destination", repeated("[a]")},
        {"unclosed parentheses after labels", repeated("[a](")},
        {"closers without openers", repeated("a* ")},
        {"nested emphasis",
         [](int n) { return QStringLiteral("*a ").repeated(n) + QStringLiteral("a* ").repeated(n); }},
        {"mixed delimiters", repeated("*_~~a ")},
        {"backtick runs of growing length",
         [](int n) {
             QString text;
             // Backtick runs of length 1, 2, 3 and so on, each followed by x, until the text
             // reaches 2n characters. No two runs share a length, so none closes another.
             for (int i = 1; text.size() < n * 2; ++i)
                 text += QString(i, QLatin1Char('`')) + QLatin1Char('x');
             return text;
         }},
        {"unclosed autolinks", repeated("<ab:cd ")},
        {"escapes", repeated("\\[\\]")},
    };
    constexpr int kSmall = 4'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString small = c.text(kSmall);
        const QString large = c.text(kSmall * 8);
        // The large input is eight times the small one, and its time must stay under the small
        // time times kLinearGrowthLimit; std::max keeps a near-zero small time from making the
        // limit vanish.
        const auto [smallTime, largeTime] =
            corvelle::testing::growthTimes([&] { parseInlineMarkup(small); }, [&] { parseInlineMarkup(large); });
        EXPECT_LT(largeTime, std::max(smallTime, 1.0) * corvelle::testing::kLinearGrowthLimit)
            << smallTime << " ms, then " << largeTime << " ms";
    }
}

TEST(InlineMarkup, AMegabyteOfNestingParsesWithoutDeepening)
{
    // Run under the sanitizers' smaller stacks, a depth that grew with the input would crash.
    constexpr int kDepth = 1'000'000 / 6;
    const QString nested = QStringLiteral("[").repeated(kDepth) + QStringLiteral("x](u)").repeated(kDepth);
    const auto runs = parseInlineMarkup(nested);
    // The labels close innermost first and merge into one link run holding every x.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].link);
    EXPECT_EQ(runs[0].text, QStringLiteral("x").repeated(kDepth));

    const QString emphasis = QStringLiteral("*a ").repeated(kDepth) + QStringLiteral("a* ").repeated(kDepth);
    QString joined;
    for (const MarkupRun& run : parseInlineMarkup(emphasis))
        joined += run.text;
    // Each "*a " and each "a* " shows as "a ", so only the text is checked here: 2 * kDepth copies
    // in order, whatever styling survives the cap.
    EXPECT_EQ(joined, QStringLiteral("a ").repeated(kDepth * 2));
}

} // namespace corvelle
