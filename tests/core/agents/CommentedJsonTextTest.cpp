/*
 * Tests CommentedJsonText, which scans one JSON object that may carry line and block comments, and
 * whose withMember sets, adds or removes one top-level member by splicing text so every other
 * byte, comment and blank stays as written. Each edit case is checked twice: against an exact
 * expected text, and by parsing both texts to confirm the result equals the old object with only
 * that member changed. scan rejects anything that is not exactly one object with optional comments
 * around it, and parse yields the object with its comments ignored.
 */
#include "core/agents/CommentedJsonText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvelle
{
namespace
{

// The value set in most cases; kHooksText is its expected serialized form.
const Json kHooks = {{"Stop", Json::array({{{"command", "x"}}})}};
// kHooks in the shared layout, its following lines indented by two blanks.
const std::string kHooksText = "{\n    \"Stop\" : [\n      {\n        \"command\" : \"x\"\n      }\n    ]\n  }";

TEST(CommentedJsonText, SetsOrRemovesOneMemberAndKeepsEveryOtherByte)
{
    // An empty value means remove "hooks"; a value means replace it or add it.
    struct Case
    {
        const char* name;
        std::string text;
        std::optional<Json> value;
        std::string expected;
    };
    // A new member after a trailing comment gets its comma placed after the old value, before the
    // comment; with duplicate keys the last one is edited; a key spelled with a JSON escape still
    // matches "hooks".
    const Case cases[] = {
        {"the value of an existing member is replaced",
         "{\n  // theme\n  \"theme\": \"dark\", /* why */\n  \"hooks\": {\"Old\": []}, // ours\n  \"x\": 1\n}",
         kHooks,
         "{\n  // theme\n  \"theme\": \"dark\", /* why */\n  \"hooks\": " + kHooksText + ", // ours\n  \"x\": 1\n}"},
        {"a new member follows the last one and the comment after it",
         "{\n  \"theme\": \"dark\" // mine\n  /* end */\n}\n",
         kHooks,
         "{\n  \"theme\": \"dark\", // mine\n  /* end */\n  \"hooks\": " + kHooksText + "\n}\n"},
        {"the last member goes with the comma before it",
         "{\n  \"theme\": \"dark\", // mine\n  \"hooks\": {}\n}",
         std::nullopt,
         "{\n  \"theme\": \"dark\" // mine\n}"},
        {"the first member goes with its own comma, the comment before it stays",
         "{\n  // hooks below\n  \"hooks\": {\"a\": [1, {\"b\": \"}\"}]},\n  \"theme\": \"dark\"\n}",
         std::nullopt,
         "{\n  // hooks below\n  \"theme\": \"dark\"\n}"},
        {"the only member", "{ \"hooks\": {} }", std::nullopt, "{ }"},
        {"an empty object", "{}", kHooks, "{\n  \"hooks\" : " + kHooksText + "\n}"},
        {"an empty object with a comment",
         "{\n  // nothing yet\n}",
         kHooks,
         "{\n  // nothing yet\n  \"hooks\" : " + kHooksText + "\n}"},
        {"brackets, quotes and comment signs inside strings and comments are text",
         "{\"url\": \"http://a/*b\", /* \"hooks\": { */ \"n\": \"\\\"}\" // }\n}",
         Json::object(),
         "{\"url\": \"http://a/*b\", /* \"hooks\": { */ \"n\": \"\\\"}\", \"hooks\": {\n\n} // }\n}"},
        {"the last of two members with the key counts, as for readers",
         "{\"hooks\": 1, \"hooks\": 2}",
         Json(3),
         "{\"hooks\": 1, \"hooks\": 3}"},
        {"a key written with escapes", "{\"\\u0068ooks\": 1}", Json(2), "{\"\\u0068ooks\": 2}"},
        {"a byte-order mark stays", "\xEF\xBB\xBF{\"a\": 1}", Json(2), "\xEF\xBB\xBF{\"a\": 1, \"hooks\": 2}"},
        {"nothing to remove", "{\"a\": 1} // end", std::nullopt, "{\"a\": 1} // end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every text here must scan; inputs that fail to scan are covered by the next test.
        const auto located = CommentedJsonText::scan(c.text);
        ASSERT_TRUE(located);
        const std::string result = located->withMember("hooks", c.value);
        EXPECT_EQ(result, c.expected);
        // The result reads as the old object with only that member changed.
        auto before = CommentedJsonText::parse(c.text);
        auto after = CommentedJsonText::parse(result);
        ASSERT_TRUE(before);
        ASSERT_TRUE(after) << result;
        // Mirror the edit on the parsed old object, so the comparison proves no other member moved
        // or changed value.
        if (c.value)
            (*before)["hooks"] = *c.value;
        else
            before->erase("hooks");
        EXPECT_EQ(*after, *before);
    }
}

// Rejected: empty text, a lone comment, a non-object top value, trailing text, an unclosed
// comment, a missing colon, a trailing comma, an unterminated string and an unquoted key.
TEST(CommentedJsonText, OnlyOneObjectWithCommentsIsScanned)
{
    for (const std::string text : {"",
                                   "// only a comment",
                                   "[1]",
                                   "{\"a\": 1} x",
                                   "{\"a\": 1} /* open",
                                   "{\"a\" 1}",
                                   "{\"a\": 1,}",
                                   "{\"a\": \"open}",
                                   "{a: 1}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CommentedJsonText::scan(text));
    }
    // Comments are accepted before and after the object and between a value and its comma.
    const auto located = CommentedJsonText::scan("/* a */ {\"a\": [1, 2] /* b */, \"c\" : {\"d\": null}} // e\n");
    ASSERT_TRUE(located);
    ASSERT_EQ(located->members().size(), 2u);
    EXPECT_EQ(located->members()[0].key, "a");
    EXPECT_EQ(located->members()[1].key, "c");
    // Each member records whether a comma follows it; only the last lacks one.
    EXPECT_TRUE(located->members()[0].comma);
    EXPECT_FALSE(located->members()[1].comma);
    // parse drops comments but, like scan, refuses a trailing comma.
    EXPECT_EQ(CommentedJsonText::parse("{\"a\": 1 // one\n}"), (Json{{"a", 1}}));
    EXPECT_FALSE(CommentedJsonText::parse("{\"a\": 1,}"));
}

} // namespace
} // namespace corvelle
