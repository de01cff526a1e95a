/*
 * Checks how TomlLines splits text into statements. Each case is rendered by outline into one
 * string of kinds, dotted keys and inclusive line ranges, and compared whole, so a multi-line
 * string or array must show as a single statement spanning its lines. Every case also checks that
 * the last statement ends on the final line. A separate text checks what a statement's value keeps
 * once comments are cut.
 */
#include "core/agents/TomlLines.h"

#include <gtest/gtest.h>

#include <string>

namespace corvelle
{
namespace
{

/// One word per statement: its kind, its dotted key for keys and tables, and its line range.
std::string outline(const TomlLines& toml)
{
    std::string text;
    for (const auto& statement : toml.statements()) {
        // The separator goes only between statements, so the first one gets none.
        if (!text.empty())
            text += " | ";
        switch (statement.kind) {
        case TomlLines::Kind::blank:
            text += "blank";
            break;
        case TomlLines::Kind::comment:
            text += "comment";
            break;
        case TomlLines::Kind::table:
            // An array table such as [[hooks]] prints as "tables", a plain [t] as "table".
            text += statement.arrayTable ? "tables " : "table ";
            break;
        case TomlLines::Kind::keyValue:
            text += "key ";
            break;
        case TomlLines::Kind::other:
            text += "other";
            break;
        }
        // Key parts are joined with dots after unquoting, so "a.b" . 'c' prints as a.b.c, the same
        // as three bare parts would.
        for (std::size_t i = 0; i < statement.key.size(); ++i)
            text += (i > 0 ? "." : "") + statement.key[i];
        text += " " + std::to_string(statement.first) + "-" + std::to_string(statement.last);
    }
    return text;
}

TEST(TomlLines, StatementsSpanMultiLineStringsAndArrays)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string outline;
    };
    const Case cases[] = {
        {"plain lines", "a = 1\n\n# note\n[t]\n", "key a 0-0 | blank 1-1 | comment 2-2 | table t 3-3 | blank 4-4"},
        {"multi-line basic string", "s = \"\"\"\n[features]\nnotify = 1\n\"\"\"\nb = 2", "key s 0-3 | key b 4-4"},
        {"escaped quotes do not close", "s = \"\"\"a\\\"\"\"\nb\"\"\"\nc = 1", "key s 0-1 | key c 2-2"},
        {"up to two quotes before the closing three", "s = \"\"\"a\"\"\"\"\"\nc = 1", "key s 0-0 | key c 1-1"},
        {"line-ending backslash", "s = \"\"\"a \\\n  b\"\"\"\nc = 1", "key s 0-1 | key c 2-2"},
        {"multi-line literal string keeps backslashes", "s = '''a\\\n'''\nc = 1", "key s 0-1 | key c 2-2"},
        {"array over lines with comments and brackets in strings",
         "n = [ # [\n  \"]\", '[', # ]\n  \"#\",\n]\nx = 1",
         "key n 0-3 | key x 4-4"},
        {"comment sign inside a string", "a = \"x#y\" # [\nb = 1", "key a 0-0 | key b 1-1"},
        {"quoted and dotted keys",
         "\"a.b\" . 'c' = 1\n[ x . \"y z\" ]\n[[hooks]]",
         "key a.b.c 0-0 | table x.y z 1-1 | tables hooks 2-2"},
        {"line feeds of CR LF", "a = 1\r\n\r\n[t]\r\n", "key a 0-0 | blank 1-1 | table t 2-2 | blank 3-3"},
        {"unclosed string runs to the end", "s = '''\nx = 1\n", "key s 0-2"},
        {"text that is not TOML", "just words\nb = 1", "other 0-0 | key b 1-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TomlLines toml(c.text);
        EXPECT_EQ(outline(toml), c.outline);
        // A text ending in a line feed has one more, empty line: "a = 1\n\n# note\n[t]\n" splits
        // into five lines and ends with blank 4-4, so last + 1 is 5.
        EXPECT_EQ(toml.statements().back().last + 1, toml.lines().size());
    }

    const TomlLines values("n = [\n  \"a\", # one\n  \"b\",\n] # end\nm = 'x' # y");
    ASSERT_EQ(values.statements().size(), 2u);
    // The comment "# one" inside the array is cut but the space before it, the line feeds and the
    // indentation stay. The trailing " # end" goes with its space.
    EXPECT_EQ(values.statements()[0].value, "[\n  \"a\", \n  \"b\",\n]");
    EXPECT_EQ(values.statements()[1].value, "'x'");
}

} // namespace
} // namespace corvelle
