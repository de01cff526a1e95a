#include "core/base/VisibleText.h"

#include "core/base/Json.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

using namespace corvelle;

namespace
{

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string out;
    // Reserving piece.size() * times bytes up front keeps the string from regrowing as pieces are
    // added.
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

const std::string kAcute = "\u0301";

// Writes cp as UTF-8 in one to four bytes, chosen by its range. For U+2065 the three-byte form
// gives 0xE2, 0x81, 0xA5: 0xE0 joined with the top four bits, then two continuation bytes of six
// bits each.
void utf8Append(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

TEST(VisibleTextTest, HiddenCharactersAreDrawnAsTheirMarks)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string shown;
        bool marked;
    };
    // A mark is U+ and the code point in upper-case hex, at least four digits, between U+27E8 and
    // U+27E9. Tab and line feed stay while carriage return is marked; bytes that are not UTF-8
    // become U+FFFD without setting marked.
    const Case cases[] = {
        {"plain text stays", "ls -la ~/src", "ls -la ~/src", false},
        {"tab and line feed stay", "a\tb\nc", "a\tb\nc", false},
        {"letters of every script stay",
         "caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         "caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627",
         false},
        {"visible spaces stay", "a\u00A0b\u3000c", "a\u00A0b\u3000c", false},
        {"right-to-left override and pop",
         "# \u202E; txt.exe\u202C done",
         "# \u27E8U+202E\u27E9; txt.exe\u27E8U+202C\u27E9 done",
         true},
        {"embeddings", "\u202A\u202B\u202D", "\u27E8U+202A\u27E9\u27E8U+202B\u27E9\u27E8U+202D\u27E9", true},
        {"isolates",
         "\u2066rm -rf ~\u2069\u2067\u2068",
         "\u27E8U+2066\u27E9rm -rf ~\u27E8U+2069\u27E9\u27E8U+2067\u27E9\u27E8U+2068\u27E9",
         true},
        {"directional marks",
         "a\u200Eb\u200Fc\u061Cd",
         "a\u27E8U+200E\u27E9b\u27E8U+200F\u27E9c\u27E8U+061C\u27E9d",
         true},
        {"zero-width space and word joiner", "r\u200Bm\u2060", "r\u27E8U+200B\u27E9m\u27E8U+2060\u27E9", true},
        {"byte order mark and soft hyphen", "\uFEFFcu\u00ADrl", "\u27E8U+FEFF\u27E9cu\u27E8U+00AD\u27E9rl", true},
        {"zero-width non-joiner", "a\u200Cb", "a\u27E8U+200C\u27E9b", true},
        {"line and paragraph separators", "a\u2028b\u2029", "a\u27E8U+2028\u27E9b\u27E8U+2029\u27E9", true},
        {"C0 controls, escape and carriage return",
         std::string("a\x1B[2Jb\r\nc\0d", 11),
         "a\u27E8U+001B\u27E9[2Jb\u27E8U+000D\u27E9\nc\u27E8U+0000\u27E9d",
         true},
        {"delete and C1 controls",
         "a\x7F\u0085\u009B",
         "a\u27E8U+007F\u27E9\u27E8U+0085\u27E9\u27E8U+009B\u27E9",
         true},
        {"tag characters", "ok\U000E0041\U000E007F", "ok\u27E8U+E0041\u27E9\u27E8U+E007F\u27E9", true},
        {"Hangul filler and grapheme joiner", "a\u3164b\u034F", "a\u27E8U+3164\u27E9b\u27E8U+034F\u27E9", true},
        {"object replacement and noncharacters",
         "\uFFFC\uFDD0\uFFFF",
         "\u27E8U+FFFC\u27E9\u27E8U+FDD0\u27E9\u27E8U+FFFF\u27E9",
         true},
        // A joiner or a variation selector changes how the text draws, or draws as nothing: two
        // different names would look alike.
        {"joiner inside an emoji sequence",
         "\U0001F468\u200D\U0001F469",
         "\U0001F468\u27E8U+200D\u27E9\U0001F469",
         true},
        {"joiner at the start", "\u200Dx", "\u27E8U+200D\u27E9x", true},
        {"variation selectors after letters",
         "cat ~/notes\uFE00.txt && rm -rf ~/old\uFE0F",
         "cat ~/notes\u27E8U+FE00\u27E9.txt && rm -rf ~/old\u27E8U+FE0F\u27E9",
         true},
        {"variation selector after an emoji", "\u2764\uFE0F", "\u2764\u27E8U+FE0F\u27E9", true},
        {"supplementary variation selector", "~/build\U000E0100 ~/cache", "~/build\u27E8U+E0100\u27E9 ~/cache", true},
        {"Mongolian selectors and Hangul fillers",
         "a\u180B\u180F\u115F\uFFA0",
         "a\u27E8U+180B\u27E9\u27E8U+180F\u27E9\u27E8U+115F\u27E9\u27E8U+FFA0\u27E9",
         true},
        {"bytes that are not UTF-8",
         "a\xFF"
         "b",
         "a\uFFFDb",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VisibleText shown = visibleText(c.text);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.marked, c.marked);
        // None of these clusters is long enough to be thinned.
        EXPECT_FALSE(shown.thinned);
        // Drawing it again changes nothing: every mark is itself visible.
        EXPECT_EQ(visibleText(shown.text).text, shown.text);
    }
}

TEST(VisibleTextTest, UnassignedInvisibleAndPrivateUseCodePointsAreMarked)
{
    // Text layout draws the first ones as nothing, though no character is assigned to them yet;
    // a private-use character looks like whatever a font made of it (U+F6D1 is nothing in one).
    for (const char32_t cp :
         {0x2065, 0xFFF0, 0xFFF8, 0xE0000, 0xE0002, 0xE0080, 0xE01F0, 0xE0FFF, 0xE000, 0xF6D1, 0xF0000, 0x10FFFD}) {
        // to_string puts the code point in decimal into the failure trace.
        SCOPED_TRACE(std::to_string(cp));
        std::string text = "a";
        utf8Append(text, cp);
        text += "b";
        const VisibleText shown = visibleText(text);
        // The expected text uses hiddenCharacterMark itself, so this checks that these code points
        // are marked, not how the mark looks.
        EXPECT_EQ(shown.text, "a" + hiddenCharacterMark(cp) + "b");
        EXPECT_TRUE(shown.marked);
    }
}

// Unicode's Default_Ignorable_Code_Point, as DerivedCoreProperties.txt lists it.
constexpr std::pair<char32_t, char32_t> kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180D},   {0x180E, 0x180E},   {0x180F, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2065, 0x2065},   {0x2066, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0000}, {0xE0001, 0xE0001}, {0xE0002, 0xE001F}, {0xE0020, 0xE007F}, {0xE0080, 0xE00FF},
    {0xE0100, 0xE01EF}, {0xE01F0, 0xE0FFF},
};

// The escape a reply printed on a terminal holds for `cp`: "\uXXXX", a surrogate pair past U+FFFF.
std::string escaped(char32_t cp)
{
    char buffer[16];
    if (cp <= 0xFFFF) {
        std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(cp));
        return buffer;
    }
    const unsigned rest = unsigned(cp) - 0x10000;
    return escaped(0xD800 + (rest >> 10)) + escaped(0xDC00 + (rest & 0x3FF));
}

TEST(VisibleTextTest, EveryDefaultIgnorableCodePointIsMarkedAndEscaped)
{
    // Counts every code point visited, so the final check proves the whole table was walked.
    std::size_t seen = 0;
    for (const auto& [first, last] : kDefaultIgnorable) {
        for (char32_t cp = first; cp <= last; ++cp) {
            SCOPED_TRACE(hiddenCharacterMark(cp));
            ++seen;
            ASSERT_TRUE(isHiddenCharacter(cp));
            // After a letter, where a joiner or a selector would join its cluster, and alone.
            std::string raw;
            utf8Append(raw, cp);
            // Each code point sits between two letters, where a joiner or selector would otherwise
            // join the cluster, and is then tried alone.
            const VisibleText after = visibleText("a" + raw + "b");
            ASSERT_EQ(after.text, "a" + hiddenCharacterMark(cp) + "b");
            ASSERT_TRUE(after.marked);
            ASSERT_EQ(visibleText(raw).text, hiddenCharacterMark(cp));
            // Inside a JSON array holding one string, the code point must become its escape while
            // brackets, quotes and letters stay.
            ASSERT_EQ(escapingHiddenCharacters("[\"a" + raw + "b\"]"), "[\"a" + escaped(cp) + "b\"]");
        }
    }
    // 4174 is the sum of the table's range sizes; the check fails if the loop skips any.
    EXPECT_EQ(seen, 4174u);
}

TEST(VisibleTextTest, EveryCodePointTheCharacterDataCallsIgnorableIsHidden)
{
    // The character data the program runs with may be newer than the table: it is heeded too.
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Every code point from 0 to U+10FFFF is looked up in utf8proc; any it flags as ignorable
        // must be hidden, whether or not the table lists it.
        if (utf8proc_get_property(utf8proc_int32_t(cp))->ignorable) {
            ASSERT_TRUE(isHiddenCharacter(cp)) << hiddenCharacterMark(cp);
        }
    }
}

TEST(VisibleTextTest, LongClustersKeepTheirStartAndSayHowManyMarksAreLeftOut)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string shown;
        bool thinned;
    };
    // kept is one cluster of exactly kShownCodePointsPerCluster code points, the most a cluster
    // shows.
    const std::string kept = "e" + repeated(kAcute, kShownCodePointsPerCluster - 1);
    // Past the bound, the first kShownCodePointsPerCluster code points stay and the rest become
    // one mark with their count: "1 more mark", otherwise "N more marks". With 20000 acutes on e
    // the cluster holds 20001 code points, so 20001 - kShownCodePointsPerCluster are left out.
    // Each cluster is thinned on its own.
    const Case cases[] = {
        {"a cluster at the bound is whole", kept + "x", kept + "x", false},
        {"one mark past the bound",
         "e" + repeated(kAcute, kShownCodePointsPerCluster) + "x",
         kept + "\u27E81 more mark\u27E9x",
         true},
        {"twenty thousand marks on one letter",
         std::string("a") + "e" + repeated(kAcute, 20000) + "b",
         std::string("a") + kept + "\u27E8" + std::to_string(20001 - kShownCodePointsPerCluster) + " more marks\u27E9b",
         true},
        {"each long cluster on its own",
         "e" + repeated(kAcute, 20) + "o" + repeated(kAcute, 20),
         kept + "\u27E8" + std::to_string(21 - kShownCodePointsPerCluster) + " more marks\u27E9" + "o"
             + repeated(kAcute, kShownCodePointsPerCluster - 1) + "\u27E8"
             + std::to_string(21 - kShownCodePointsPerCluster) + " more marks\u27E9",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VisibleText shown = visibleText(c.text);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.thinned, c.thinned);
        // Thinning alone does not set marked.
        EXPECT_FALSE(shown.marked);
    }
}

TEST(VisibleTextTest, TimeGrowsLinearlyWithTheText)
{
    // Every shape at n and 8n: hidden characters, marks on one letter, plain text, emoji sequences.
    for (const std::string& piece :
         {std::string("\u202E\u200B"), kAcute, std::string("abc "), std::string("\U0001F468\u200D\U0001F469\u200D")}) {
        // Both texts start with x, so marks and joiners have a letter to attach to; large is eight
        // times small.
        const std::string small = "x" + repeated(piece, 5000);
        const std::string large = "x" + repeated(piece, 40000);
        const auto [smallTime, largeTime] =
            corvelle::testing::growthTimes([&] { visibleText(small); }, [&] { visibleText(large); });
        // The small time is raised to at least 0.5 ms, so a very fast small run does not make the
        // bound too tight.
        EXPECT_LT(largeTime, std::max(smallTime, 0.5) * corvelle::testing::kLinearGrowthLimit)
            << smallTime << " ms, then " << largeTime << " ms";
    }
}

} // namespace
