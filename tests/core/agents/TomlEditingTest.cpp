#include "core/agents/TomlEditing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// Each of these reached __builtin_unreachable inside toml++ 3.3.0 (run under the sanitizers, a
// regression aborts the test).
TEST(TomlEditing, TextsTheParserCannotReadSafelyAreRefusedBeforeItSeesThem)
{
    const std::vector<std::string> refused{
        "model = \xC3\xA9\n",                   // é where a value begins
        "model = \"o3\"\xEF\xB8\x8F\n",         // U+FE0F after a value
        "a = 1 \xEF\xB8\x8F\n",                 // U+FE0F where white space may come
        "\xEF\xB8\x8F",                         // U+FE0F alone
        "\xC3\xA9 = 1\n",                       // a key beyond ASCII
        "[a]\xC3\xA9\n",                        // after a table header
        "a = [1 \xC3\xA9]\n",                   // inside an array
        "a = { b = 1 \xC3\xA9 }\n",             // inside an inline table
        "a = \"\"\"x\\\n  \xC3\xA9\"\"\"\n",    // after a line-ending backslash
        "a = \"\"\"x\\ \xEF\xB8\x8F\n\"\"\"\n", // after a backslash and a space
        "a = \"\"\"x\\\xC3\xA9\"\"\"\n",        // right after a backslash
        "a = \"\"\"x\"\"\"\"\xC3\xA9\n",        // after a string that ends in a quote
        "a = '''x''''\xC3\xA9\n",               // the same, literal
        "a = \"x\" # ok\n\xE2\x80\x83"
        "b = 1\n", // an em space before a key
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TomlEditing::parserCanRead(text));
        EXPECT_FALSE(TomlEditing::parsedToml(text));
    }

    struct Kept
    {
        std::string text;
        std::string value;
    };
    // Beyond ASCII inside strings and comments is TOML and stays readable.
    const std::vector<Kept> kept{
        {"a = \"\xC3\xA9\xEF\xB8\x8F\" # \xC3\xA9\n", "\xC3\xA9\xEF\xB8\x8F"},
        {"a = '\xC3\xA9'\n", "\xC3\xA9"},
        {"a = '''x\n\xC3\xA9'''\n", "x\n\xC3\xA9"},
        {"a = \"\"\"\\\\\xC3\xA9 \\\"\xC3\xA9\"\"\"\n", "\\\xC3\xA9 \"\xC3\xA9"},
        {"a = \"\"\"x \\\n  y\xC3\xA9\"\"\"\n", "x y\xC3\xA9"},
        {"# \xEF\xB8\x8F \"\n\"\xC3\xA9\" = 'k'\na = \"\\\"\xC3\xA9\"\n", "\"\xC3\xA9"},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.text);
        EXPECT_TRUE(TomlEditing::parserCanRead(k.text));
        const auto table = TomlEditing::parsedToml(k.text);
        ASSERT_TRUE(table);
        EXPECT_EQ((*table)["a"].value<std::string>(), k.value);
    }
}

} // namespace
} // namespace corvelle
