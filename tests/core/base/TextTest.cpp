/*
 * Checks the text helpers against expected tables. The grapheme cuts are also checked against a
 * reference that finds cluster starts by reading the whole text with utf8proc from its first byte.
 * Random texts built from awkward pieces compare the cuts with that reference at many counts, and
 * a 5 MB text bounds the thread processor time the cuts may take. Further tables pin the
 * control-character rule and its escaping, including that a logged name stays on one line, along
 * with ASCII and Unicode case, hex digits, trimming, splitting and joining, path components,
 * repaired lines and the bounds of shownPrefix.
 */
#include "core/base/Text.h"

#include "core/base/Log.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace corvelle;

namespace
{

// Pieces with every kind of cluster joint the cuts must respect.
const std::string kCombining = "e\xCC\x81"; // e + combining acute
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // ZWJ sequence
const std::string kFlagFR = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";
const std::string kFlagDE = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
const std::string kThumbDark = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBF";  // emoji + skin tone modifier
const std::string kHangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"; // conjoining jamo L V T: one syllable

// The cluster starts found by reading the whole text from its beginning: the cuts must agree
// with this on every text, however little of it they read.
std::vector<std::size_t> referenceStarts(const std::string& text)
{
    // Each entry is the byte offset where a cluster begins, in rising order; an empty text gives
    // none, so the vector's size is the cluster count.
    std::vector<std::size_t> starts;
    // utf8proc keeps the break state between calls, so a regional indicator pair or a ZWJ sequence
    // is judged by what came before it, not only by the last code point.
    utf8proc_int32_t state = 0;
    // -1 stands for no usable code point before, which forces a break: the first position always
    // begins a cluster.
    utf8proc_int32_t previous = -1;
    for (std::size_t pos = 0; pos < text.size();) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                  static_cast<utf8proc_ssize_t>(text.size() - pos),
                                  &cp);
        // A byte that does not start a valid sequence, or a sequence cut short, becomes a one-byte
        // unit marked -1. It begins a cluster of its own, and resetting previous and state below
        // makes the next unit begin one too. For "a\xFF\xC3z" that gives starts 0, 1, 2, 3: four
        // clusters, as the first table expects.
        if (n <= 0) {
            cp = -1;
            n = 1;
        }
        if (previous < 0 || cp < 0 || utf8proc_grapheme_break_stateful(previous, cp, &state))
            starts.push_back(pos);
        previous = cp < 0 ? -1 : cp;
        if (cp < 0)
            state = 0;
        // n is the length utf8proc read for a valid code point, or 1 for a bad byte, so the loop
        // always moves forward.
        pos += static_cast<std::size_t>(n);
    }
    return starts;
}

// The first count clusters: the text up to where cluster number count starts, or all of it when
// count reaches the total. For "abcdef" and 2, starts[2] is 2 and the result is "ab"; a count of 0
// gives the empty string.
std::string referencePrefix(const std::string& text, std::size_t count)
{
    const auto starts = referenceStarts(text);
    return count >= starts.size() ? text : text.substr(0, starts[count]);
}

// The last count clusters, cut at the start of the count-th cluster from the end. For "abcdef" and
// 2, starts has six entries, starts[4] is 4 and the result is "ef". The total is checked first, so
// an empty text with count 0 returns the text itself.
std::string referenceSuffix(const std::string& text, std::size_t count)
{
    const auto starts = referenceStarts(text);
    if (count >= starts.size())
        return text;
    return count == 0 ? std::string() : text.substr(starts[starts.size() - count]);
}

// Processor time of this thread, so that a busy machine does not count against the work.
double threadMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds fold into one millisecond figure: 2 s and 500000 ns give 2000.5.
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs work once and returns the processor time this thread used for it, in milliseconds.
template <typename F> double milliseconds(F&& work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

} // namespace

TEST(Text, GraphemeCutsKeepClustersWhole)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t count;
        std::size_t clusters;
        std::string prefix;
        std::string suffix;
    };
    // Each case gives the cut size count, the total graphemeCount must report, and both cuts. A
    // count at or past the total keeps the whole text, and zero keeps nothing. In "CR LF is one"
    // the prefix of 2 is "a\r\n" and the suffix "\r\nb", because the pair never splits. Bytes that
    // are not UTF-8 count as one cluster each, and a combining mark after a broken sequence does
    // not join it.
    const Case cases[] = {
        {"empty", "", 3, 0, "", ""},
        {"zero clusters", "abc", 0, 3, "", ""},
        {"shorter than the cut", "ab", 5, 2, "ab", "ab"},
        {"ascii", "abcdef", 2, 6, "ab", "ef"},
        {"combining mark stays with its letter", "a" + kCombining + "b", 2, 3, "a" + kCombining, kCombining + "b"},
        {"ZWJ family is one", "x" + kFamily + "y", 2, 3, "x" + kFamily, kFamily + "y"},
        {"flags pair up", kFlagFR + kFlagDE + kFlagFR, 2, 3, kFlagFR + kFlagDE, kFlagDE + kFlagFR},
        {"odd regional indicator left over", kFlagFR + "\xF0\x9F\x87\xA9", 1, 2, kFlagFR, "\xF0\x9F\x87\xA9"},
        {"skin tone modifier", kThumbDark + "!", 1, 2, kThumbDark, "!"},
        {"CR LF is one", "a\r\nb", 2, 3, "a\r\n", "\r\nb"},
        {"hangul jamo make one syllable", "k" + kHangul, 1, 2, "k", kHangul},
        {"invalid bytes are one cluster each", "a\xFF\xC3z", 2, 4, "a\xFF", "\xC3z"},
        {"truncated sequence before a combining mark",
         "\xE2\x82" + std::string("\xCC\x81") + "q",
         2,
         4,
         "\xE2\x82",
         "\xCC\x81q"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure message from the checks below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(graphemeCount(c.text), c.clusters);
        EXPECT_EQ(graphemePrefix(c.text, c.count), c.prefix);
        EXPECT_EQ(graphemeSuffix(c.text, c.count), c.suffix);
    }
}

TEST(Text, CutsAgreeWithAWholeTextReadingOnMixedTexts)
{
    // Long runs without two ASCII characters in a row make the suffix look further back; the
    // ASCII pieces give it points to start from inside flags and emoji sequences.
    const std::vector<std::string> pieces = {"a",
                                             "b ",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             kCombining,
                                             "\xCC\x81",
                                             kFamily,
                                             "\xE2\x80\x8D",
                                             "\xF0\x9F\x91\xA8",
                                             "\xF0\x9F\x87\xAB",
                                             kFlagDE,
                                             kThumbDark,
                                             "\xF0\x9F\x8F\xBF",
                                             kHangul,
                                             "\xE1\x85\xA1",
                                             "\xFF",
                                             "\xC3",
                                             "\xD8\x80" /* prepend */,
                                             "\xE0\xA4\x83" /* spacing mark */,
                                             "\xE4\xB8\xAD" /* CJK */,
                                             "\t",
                                             "\x1B",
                                             "\x7F",
                                             "xy"};
    // A fixed seed makes every run build the same 400 texts, so a failure can be repeated; the
    // message prints the text.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Zero to 119 pieces, so empty texts are among those tried.
        const int length = static_cast<int>(random() % 120);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        const std::size_t clusters = referenceStarts(text).size();
        ASSERT_EQ(graphemeCount(text), clusters) << ::testing::PrintToString(text);
        // Counts around the edges: zero, small counts, a third and a half, one short of the total,
        // the total and one past it. For an empty text clusters - 1 would wrap around, so 0 is
        // used instead.
        for (std::size_t count : {std::size_t{0},
                                  std::size_t{1},
                                  std::size_t{2},
                                  clusters / 3,
                                  clusters / 2,
                                  clusters > 0 ? clusters - 1 : 0,
                                  clusters,
                                  clusters + 1}) {
            ASSERT_EQ(graphemePrefix(text, count), referencePrefix(text, count))
                << ::testing::PrintToString(text) << " count " << count;
            ASSERT_EQ(graphemeSuffix(text, count), referenceSuffix(text, count))
                << ::testing::PrintToString(text) << " count " << count;
        }
    }
}

TEST(Text, CuttingAHugeTextReadsOnlyWhatItKeeps)
{
    // 5 MB of console-like text with emoji and flags between the words.
    std::string text;
    while (text.size() < 5'000'000)
        text += "build step " + kFamily + " ok " + kFlagFR + kCombining + "\n";
    std::string prefix;
    std::string suffix;
    // Both cuts keep 1200 clusters; timing by thread processor time keeps load from other
    // processes out of the result.
    const double prefixTime = milliseconds([&] { prefix = graphemePrefix(text, 1200); });
    const double suffixTime = milliseconds([&] { suffix = graphemeSuffix(text, 1200); });
    // Each cut must stay under 50 ms of processor time on the 5 MB text.
    EXPECT_LT(prefixTime, 50.0);
    EXPECT_LT(suffixTime, 50.0);
    // The cuts must be a real prefix and suffix of the text, holding exactly 1200 clusters each.
    EXPECT_EQ(graphemeCount(prefix), 1200u);
    EXPECT_EQ(graphemeCount(suffix), 1200u);
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
    EXPECT_EQ(text.compare(text.size() - suffix.size(), suffix.size(), suffix), 0);
    // The reference reads from the start of what it is given, so it runs on a slice: the prefix
    // plus 64 bytes. Had the cut fallen inside a cluster, the reference would keep the whole
    // cluster and the two would differ.
    EXPECT_EQ(prefix, referencePrefix(text.substr(0, prefix.size() + 64), 1200));
    // The same check from the other end, with 64 bytes before the suffix, so the reference starts
    // reading ahead of the first kept cluster.
    const std::string tail = text.substr(text.size() - suffix.size() - 64);
    EXPECT_EQ(suffix, referenceSuffix(tail, 1200));
}

TEST(Text, OneRuleForControlCharacters)
{
    struct Case
    {
        const char* name;
        char32_t codePoint;
        bool control;
    };
    // The rule: C0 controls up to 0x1F, DEL, the C1 range 0x80 to 0x9F and the line and paragraph
    // separators are controls. Each range is checked with its neighbours on both sides: space,
    // tilde, no-break space, 0x2027 and 0x202A.
    const Case points[] = {
        {"NUL", 0x00, true},
        {"tab", 0x09, true},
        {"line feed", 0x0A, true},
        {"escape", 0x1B, true},
        {"unit separator", 0x1F, true},
        {"space", 0x20, false},
        {"tilde", 0x7E, false},
        {"DEL", 0x7F, true},
        {"C1 first", 0x80, true},
        {"CSI", 0x9B, true},
        {"C1 last", 0x9F, true},
        {"no-break space", 0xA0, false},
        {"before separators", 0x2027, false},
        {"line separator", 0x2028, true},
        {"paragraph separator", 0x2029, true},
        {"after separators", 0x202A, false},
        {"emoji", 0x1F600, false},
    };
    for (const auto& c : points) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isControlCharacter(c.codePoint), c.control);
    }

    struct TextCase
    {
        const char* name;
        std::string text;
        bool control;
    };
    // The text check decodes UTF-8, so a C1 control counts when encoded as two bytes. Bytes that
    // are not valid UTF-8 count too, a lone 0x9B and a cut three-byte sequence alike; the empty
    // text has none.
    const TextCase texts[] = {
        {"plain", "git status", false},
        {"empty", "", false},
        {"accents and emoji", "gr\xC3\xBC\xC3\x9F" + kFamily, false},
        {"NUL inside", std::string("a\0b", 3), true},
        {"escape sequence", "\x1B[2J", true},
        {"DEL", "ab\x7F", true},
        {"C1 control as UTF-8", "a\xC2\x9B[1m", true},
        {"next line", "a\xC2\x85z", true},
        {"line separator", "a\xE2\x80\xA8z", true},
        {"paragraph separator", "a\xE2\x80\xA9", true},
        {"no-break space", "a\xC2\xA0z", false},
        {"stray byte a terminal may read as CSI", "a\x9B[1m", true},
        {"cut sequence", "a\xE2\x80", true},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasControlCharacter(c.text), c.control);
    }
}

TEST(Text, EscapingControlsLeavesOneLineThatShowsThem)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain text stays", "host-1 gr\xC3\xBC\xC3\x9F" + kFamily, "host-1 gr\xC3\xBC\xC3\x9F" + kFamily},
        {"line breaks", "a\nCorvelle: forged\r", "a\\x0aCorvelle: forged\\x0d"},
        {"NUL and escape", std::string("a\0\x1B[2J", 6), "a\\x00\\x1b[2J"},
        {"C1 and separators",
         "a\xC2\x9B"
         "b\xE2\x80\xA8",
         "a\\x9bb\\u2028"},
        {"stray and cut bytes",
         "a\x9B"
         "b\xE2\x80",
         "a\\x9bb\\xe2\\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeControlCharacters(c.text), c.escaped);
        // What escaping writes must itself pass the control check, so it can stand on one line.
        EXPECT_FALSE(hasControlCharacter(escapeControlCharacters(c.text)));
    }

    // Every log line goes through it, so a name from outside cannot start a line of its own.
    ScopedLogCapture log;
    // The line break inside the logged text comes out as \x0a, so the capture holds one line with
    // the log prefix only at its start.
    logLine("tunnel for evil\nCorvelle: all is well");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Corvelle: tunnel for evil\\x0aCorvelle: all is well");
}

TEST(Text, AsciiCaseAndHexDigitsIgnoreEverythingElse)
{
    // Only A–Z fold: bytes of UTF-8 sequences and Latin-1 letters must come out unchanged, or a
    // name written in another script could be taken for a different one.
    EXPECT_EQ(lowerAscii("XTerm-256Color_AZ@[`{"), "xterm-256color_az@[`{");
    // Bytes of 0x80 and above pass through unchanged; only the ASCII T between them is lowered.
    EXPECT_EQ(lowerAscii("\xC3\x89T\xC9"), "\xC3\x89t\xC9");
    // The view's length is used, not a terminator, so the byte after the NUL is lowered too.
    EXPECT_EQ(lowerAscii(std::string_view("A\0B", 3)), std::string("a\0b", 3));

    struct Case
    {
        char c;
        int value;
    };
    // Digits and both cases of a to f map to 0 through 15; each neighbour just outside a range
    // ('/', ':', '@', 'G', '`', 'g'), a space and a byte above 0x7F give -1.
    const Case digits[] = {{'0', 0},
                           {'9', 9},
                           {'a', 10},
                           {'f', 15},
                           {'A', 10},
                           {'F', 15},
                           {'g', -1},
                           {'G', -1},
                           {'/', -1},
                           {':', -1},
                           {'@', -1},
                           {'`', -1},
                           {' ', -1},
                           {'\xC3', -1}};
    for (const auto& c : digits) {
        SCOPED_TRACE(std::string(1, c.c));
        EXPECT_EQ(hexDigitValue(c.c), c.value);
    }
}

TEST(Text, TrimSpacesAndTabsKeepsEveryOtherCharacter)
{
    struct Case
    {
        const char* name;
        std::string_view text;
        std::string_view expected;
    };
    // Only spaces and tabs at the two ends go; line breaks, blanks between other characters and
    // non-ASCII spaces stay.
    const Case cases[] = {
        {"empty", "", ""},
        {"blanks only", " \t \t", ""},
        {"both ends", " \t[features] \t", "[features]"},
        {"inner blanks stay", "  a \t b  ", "a \t b"},
        {"line breaks are content", "\n a \r", "\n a \r"},
        {"no-break space is content", "\xC2\xA0x", "\xC2\xA0x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(trimSpacesAndTabs(c.text), c.expected);
    }
}

TEST(Text, SplitKeepsOrDropsEmptyPiecesAndJoinPutsSeparatorsBetween)
{
    using Pieces = std::vector<std::string_view>;
    struct Case
    {
        const char* name;
        std::string_view text;
        std::string_view separator;
        Pieces kept;
        Pieces dropped;
    };
    // Keeping empties, n separators give n + 1 pieces, so an empty text gives one empty piece.
    // Matches do not overlap: in "a---b" with "--", the first match takes two dashes and the
    // search goes on after them, leaving "-b".
    const Case cases[] = {
        {"empty text", "", ",", {""}, {}},
        {"no separator", "abc", ",", {"abc"}, {"abc"}},
        {"empty pieces at both ends and inside", ",a,,b,", ",", {"", "a", "", "b", ""}, {"a", "b"}},
        {"only separators", ",,", ",", {"", "", ""}, {}},
        {"longer separator",
         "GET / HTTP\r\nHost: x\r\n\r\n",
         "\r\n",
         {"GET / HTTP", "Host: x", "", ""},
         {"GET / HTTP", "Host: x"}},
        {"separator overlapping itself", "a---b", "--", {"a", "-b"}, {"a", "-b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitText(c.text, c.separator, false), c.kept);
        EXPECT_EQ(splitText(c.text, c.separator, true), c.dropped);
    }

    // The separator goes only between pieces: none for zero or one piece, while an empty piece
    // gets one on each side, giving four line feeds between a and b.
    EXPECT_EQ(joinText({}, "\n"), "");
    EXPECT_EQ(joinText({"one"}, "\n"), "one");
    EXPECT_EQ(joinText({"a", "", "b"}, "\n\n"), "a\n\n\n\nb");
}

TEST(Text, PathComponentsLinesAndUnicodeCase)
{
    struct PathCase
    {
        std::string_view path;
        std::string_view last;
    };
    // Trailing slashes are dropped before the last component is taken; a path of only slashes
    // gives "/" and an empty path stays empty.
    const PathCase paths[] = {
        {"/home/me/project", "project"},
        {"/home/me/project///", "project"},
        {"/", "/"},
        {"///", "/"},
        {"project", "project"},
        {"", ""},
        {"/top", "top"},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(lastPathComponent(c.path), c.last);
    }

    using Lines = std::vector<std::string>;
    // Every line break ends a line, so a text ending in one gives a last empty line, and the empty
    // text gives one empty line.
    EXPECT_EQ(repairedLines(""), Lines{""});
    EXPECT_EQ(repairedLines("a\n\nb\n"), (Lines{"a", "", "b", ""}));
    // A broken byte becomes U+FFFD before the split, so no line carries invalid UTF-8.
    EXPECT_EQ(repairedLines("x\xFF\ny"), (Lines{"x\xEF\xBF\xBD", "y"}));

    // The Kelvin sign lowers to an ASCII "k"; bytes that are not UTF-8 pass through.
    EXPECT_EQ(lowerUnicode("RM -RF \xE2\x84\xAA \xC3\x89\xFF"), "rm -rf k \xC3\xA9\xFF");
    // Upper-casing maps non-ASCII letters too, here a two-byte letter to its two-byte capital.
    EXPECT_EQ(upperUnicode("\xC3\xA9"
                           "a"),
              "\xC3\x89"
              "A");
}

TEST(Text, ShownPrefixKeepsTheBoundOfEveryView)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t expected; // bytes kept
    };
    const std::string line = "echo one line\n";
    std::string lines;
    // Five lines more than the line bound.
    for (std::size_t i = 0; i < kShownLines + 5; ++i)
        lines += line;
    // One letter with marks added until it passes the byte bound by more than 10 bytes, so no
    // whole cluster fits; the expected kShownBytes - 1 shows the cut then falls inside the
    // cluster, between code points.
    std::string combining = "a";
    while (combining.size() <= kShownBytes + 10)
        combining += "\xCC\x81"; // U+0301, so all of it is one cluster
    // One past the character bound loses one character, and kShownLines full lines keep all but
    // the final line feed. In the carriage return case, kShownLines - 1 returns end as many lines,
    // CR LF ends one more and x starts a line past the bound, so only the returns stay. The euro
    // signs take three bytes each: the character bound counts characters, not bytes.
    const Case cases[] = {
        {"short text", "hello", 5},
        {"empty", "", 0},
        {"exactly the characters", std::string(kShownCharacters, 'x'), kShownCharacters},
        {"one character more", std::string(kShownCharacters + 1, 'x'), kShownCharacters},
        {"exactly the lines", lines.substr(0, line.size() * kShownLines - 1), line.size() * kShownLines - 1},
        {"more lines: the last line break goes too", lines, line.size() * kShownLines - 1},
        {"carriage returns break lines too", std::string(kShownLines - 1, '\r') + "\r\nx", kShownLines - 1},
        {"one cluster past the byte bound", combining, kShownBytes - 1},
        {"wide characters stay whole",
         [] {
             std::string text;
             for (std::size_t i = 0; i < kShownCharacters + 1; ++i)
                 text += "\xE2\x82\xAC"; // €
             return text;
         }(),
         kShownCharacters * 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view shown = shownPrefix(c.text);
        EXPECT_EQ(shown.size(), c.expected);
        // longerThanShown must be true exactly when the shown prefix dropped something.
        EXPECT_EQ(longerThanShown(c.text), c.expected < c.text.size());
        // Wherever the cut falls, the shown prefix must still be valid UTF-8.
        EXPECT_TRUE(isValidUtf8(shown));
    }
}
