#include "app/views/InlineMarkup.h"

#include <gtest/gtest.h>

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
    return styles + ":" + run.text.toStdString();
}

std::vector<std::string> parsed(const char* text)
{
    std::vector<std::string> out;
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsed(c.text), c.runs);
    }
}

TEST(InlineMarkup, RunsJoinBackToTheTextWithoutItsMarkup)
{
    // Whatever the input, the runs hold only what a reader would see, in order.
    QString joined;
    for (const MarkupRun& run : parseInlineMarkup(QStringLiteral("x **y** `z` [w](u) <ab:c>")))
        joined += run.text;
    EXPECT_EQ(joined, QStringLiteral("x y z w ab:c"));
}

} // namespace corvelle
