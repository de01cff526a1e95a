// Replies a terminal prints carry every hidden character as its escape: the same JSON value for
// every reader, and nothing raw that a terminal draws as nothing or applies.
#include "core/base/Json.h"
#include "core/base/VisibleText.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvelle;

namespace
{

// True when some code point of `text` is hidden.
bool holdsHidden(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the sequence length. For example, 0xE2 is not below 0xE0 but is
        // below 0xF0, so it starts a three-byte sequence.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // For a multi-byte lead the mask keeps only its payload bits: length 3 gives 0xFF >> 4 =
        // 0x0F.
        char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
        // The bound on at + i stops a sequence cut short at the end of the text from reading past
        // it.
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        if (isHiddenCharacter(cp))
            return true;
        at += length;
    }
    return false;
}

TEST(JsonEscapeTest, HiddenCharactersAreEscapedAndTheValueStaysTheSame)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain text is unchanged", "rm -rf ~ \u00E9\u05E9", "rm -rf ~ \u00E9\u05E9"},
        {"right-to-left override", "a\u202Eb", "a\\u202eb"},
        {"isolates and pop", "\u2066x\u2069\u202C", "\\u2066x\\u2069\\u202c"},
        {"zero-width space, line separator, byte order mark", "\u200B\u2028\uFEFF", "\\u200b\\u2028\\ufeff"},
        {"delete", "a\x7F", "a\\u007f"},
        {"a tag past U+FFFF as a surrogate pair", "ok\U000E0041", "ok\\udb40\\udc41"},
        {"not yet assigned, drawn as nothing", "\u2065\U000E0FFF", "\\u2065\\udb43\\udfff"},
        {"a joiner inside an emoji sequence", "\U0001F468\u200D\U0001F469", "\U0001F468\\u200d\U0001F469"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text goes in as a member value and as an array element, so both places are
        // checked.
        const Json value = {{"detail", c.text}, {"list", Json::array({c.text})}};
        const std::string json = dumpJsonEscapingSlashes(value);
        const std::string escaped = escapingHiddenCharacters(json);
        EXPECT_FALSE(holdsHidden(escaped)) << escaped;
        const auto read = parseJson(escaped);
        ASSERT_TRUE(read) << escaped;
        // Escaping changes only the spelling: reading the escaped text gives back exactly the
        // value that was dumped.
        EXPECT_EQ(*read, value);
        EXPECT_EQ(escaped, R"({"detail":")" + c.escaped + R"(","list":[")" + c.escaped + R"("]})");
    }
}

TEST(JsonEscapeTest, BytesThatAreNotUtf8AreLeftAsTheyAre)
{
    const std::string text = std::string("{\"a\":\"x") + char(0xFF) + "\u202E\"}";
    // A byte that starts no valid sequence is copied unchanged. Escaping resumes after it, so the
    // override that follows is still escaped.
    EXPECT_EQ(escapingHiddenCharacters(text), std::string("{\"a\":\"x") + char(0xFF) + "\\u202e\"}");
}

} // namespace
