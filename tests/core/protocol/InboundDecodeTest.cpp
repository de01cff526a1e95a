/*
 * Checks that decodeInbound, the line reader, accepts and refuses exactly the texts that parseJson
 * followed by readJson into a CVInbound accept, and that both give equal messages when they
 * accept. Every comparison goes through decodeAlike, which also counts the texts both sides read,
 * so the tests can require that acceptances and refusals both occur. The inputs are a hand-picked
 * list of edge cases, three thousand seeded LineMaker messages, and three cut or byte-altered
 * copies of each. Further tests time decodeInbound on hostile lines at two sizes through
 * growthTimes. Others feed it hundreds of thousands of nesting levels to show that depth costs no
 * stack.
 */
#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace corvelle;
using corvelle::testing::growthTimes;
using corvelle::testing::kLinearGrowthLimit;

namespace
{

// The strict readers over a JSON document: what the message line reader must match exactly.
std::optional<CVInbound> documentDecode(std::string_view text)
{
    // A parse failure and a readJson refusal both end in nullopt, so the document side has one
    // refusal outcome, the same shape decodeInbound returns.
    const auto json = parseJson(text);
    // The message starts default-constructed and only readJson fills it, so fields the text leaves
    // out keep their default values.
    CVInbound message;
    if (!json || !readJson(*json, message))
        return std::nullopt;
    return message;
}

// The text with its bytes outside printable ASCII written as \xNN, for failure messages.
std::string shown(std::string_view text)
{
    // Indexed by a nibble from 0 to 15 to give one lowercase hex digit.
    static const char* hex = "0123456789abcdef";
    std::string out;
    // At most the first 600 bytes are shown, so the megabyte hostile lines do not flood the
    // failure output.
    for (const char ch : text.substr(0, 600)) {
        // The cast to unsigned char keeps bytes from 0x80 up from going negative, so the shifts
        // and the table lookups below stay in range.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            // A newline, 0x0A, is written as backslash, x, then hex[0] and hex[10], giving \x0a.
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The ellipsis marks that the shown text was cut at 600 bytes.
    if (text.size() > 600)
        out += "…";
    return out;
}

// Whether the two decoders agree on the text; `accepted` counts the texts both read.
::testing::AssertionResult decodeAlike(std::string_view text, int* accepted = nullptr)
{
    // Both decoders read the same view; neither result depends on the other.
    const auto fast = decodeInbound(text);
    const auto document = documentDecode(text);
    // A difference in acceptance alone fails, and the message names which side read the text and
    // which refused it.
    if (fast.has_value() != document.has_value())
        return ::testing::AssertionFailure() << (fast ? "read" : "refused") << " by the line reader but "
                                             << (document ? "read" : "refused") << " by the document: " << shown(text);
    // Both refusing counts as agreement, but it does not add to `accepted`, which counts only
    // texts that both sides read.
    if (!fast)
        return ::testing::AssertionSuccess();
    // Texts read differently are shown by re-encoding each message with encodeInbound, so the two
    // readings can be compared side by side.
    if (!(*fast == *document))
        return ::testing::AssertionFailure()
               << "read differently: " << shown(text) << "\n  line reader: " << shown(encodeInbound(*fast))
               << "\n  document:    " << shown(encodeInbound(*document));
    // The message's equality takes -0.0 for 0.0; the sign must match too.
    if (fast->replyBy && std::signbit(*fast->replyBy) != std::signbit(*document->replyBy))
        return ::testing::AssertionFailure() << "replyBy's sign differs: " << shown(text);
    // The counter moves only after the equality and the replyBy sign check pass, and callers that
    // pass no pointer count nothing.
    if (accepted)
        ++*accepted;
    return ::testing::AssertionSuccess();
}

// An object opened with the three required fields and left unclosed, so cases can append members
// or a broken ending to it.
const std::string kHead = R"({"type":"notify","source":"claude","event":"PreToolUse")";

// Appends a comma, the members and the closing brace, so with("") gives kHead followed by ",}",
// the same text as the trailing comma case.
std::string with(std::string_view members)
{
    return kHead + "," + std::string(members) + "}";
}

// One named input line; the name is passed to SCOPED_TRACE so a failure shows which case broke.
struct Case
{
    // A string literal, so the pointer stays valid for the whole test.
    const char* name;
    std::string text;
};

// Lines chosen where a hand-written reader most easily parts from the document's reading.
std::vector<Case> trickyLines()
{
    // Most texts are built from kHead or with(), so they differ from a valid message in only the
    // one place each case name gives.
    return {
        {"every field",
         std::string(R"({"v":2,"hookVersion":"1.0","type":"request","source":"claude","event":"PreToolUse",)")
             + R"("title":"t","tool":"Bash","detail":"ls","commandDescription":"list","plan":"p",)"
             + R"("diffOld":"a","diffNew":"b","imagePath":"/i.png","questions":[{"question":"q?","header":"H",)"
             + R"("multiSelect":true,"options":[{"label":"a","description":"d"},{"label":"b"}]}],)"
             + R"("userMessage":"u","cwd":"/w","terminal":"kitty","tty":"/dev/pts/1","termMeta":{"pane":"3","win":"x"},)"
             + R"("model":"m","host":"h","gitBranch":"main","gitDirty":false,"tokensIn":10,"tokensOut":-3,)"
             + R"("sessionId":"s","todos":[{"content":"c","status":"done"}],"suggestions":[{"label":"l","json":"{}"}],)"
             + R"("contextTokens":7,"diffStat":[1,2,3],"cutFields":["detail"],"replyBy":12.5})"},
        {"minimal", R"({"type":"notify","source":"c","event":"e"})"},
        {"control type", R"({"type":"control","source":"c","event":"list"})"},
        {"unknown type", R"({"type":"loud","source":"c","event":"e"})"},
        {"type not a string", R"({"type":1,"source":"c","event":"e"})"},
        {"missing event", R"({"type":"notify","source":"c"})"},
        {"required null", R"({"type":"notify","source":null,"event":"e"})"},
        {"not an object", R"([{"type":"notify","source":"c","event":"e"}])"},
        {"a string", R"("notify")"},
        {"empty", ""},
        {"only spaces", " \t\r\n"},
        {"surrounding white space", " \t\n{ \"type\" : \"notify\" ,\r\"source\":\"c\",\"event\":\"e\" } \n\t"},
        {"byte order mark", "\xEF\xBB\xBF" + with(R"("title":"t")")},
        {"broken byte order mark", "\xEF\xBB" + with(R"("title":"t")")},
        {"byte order mark after space", " \xEF\xBB\xBF" + with(R"("title":"t")")},
        {"trailing text", with(R"("title":"t")") + "x"},
        {"two objects", with("") + with("")},
        {"trailing comma", kHead + ",}"},
        {"trailing comma in array", with(R"("diffStat":[1,2,])")},
        {"comment", kHead + "/* c */}"},
        {"single quotes", R"({'type':'notify','source':'c','event':'e'})"},
        {"unquoted key", R"({type:"notify","source":"c","event":"e"})"},
        {"truncated", kHead.substr(0, 30)},
        {"truncated string", kHead + R"(,"title":"abc)"},
        {"truncated escape", kHead + R"(,"title":"abc\)"},
        {"truncated after key", kHead + R"(,"title")"},
        {"truncated number", kHead + R"(,"tokensIn":12)"},
        {"escapes", with(R"("detail":"q\" b\\ s\/ \b\f\n\r\t end")")},
        {"unknown escape", with(R"("detail":"\x41")")},
        {"unicode escapes", with(R"("detail":"\u0041\u00e9\u20AC\uFFFF\u0000x")")},
        {"short unicode escape", with(R"("detail":"\u12")")},
        {"bad hex", with(R"("detail":"\u12G4")")},
        {"surrogate pair", with(R"("detail":"\ud83d\ude00")")},
        {"surrogate pair upper case", with(R"("detail":"\uD83D\uDE00")")},
        {"lone high surrogate", with(R"("detail":"\ud83d")")},
        {"high surrogate then text", with(R"("detail":"\ud83dx")")},
        {"two high surrogates", with(R"("detail":"\ud83d\ud83d")")},
        {"high surrogate then ordinary escape", with(R"("detail":"\ud83d\u0041")")},
        {"high surrogate then other escape", with(R"("detail":"\ud83d\n")")},
        {"lone low surrogate", with(R"("detail":"\ude00")")},
        {"surrogates in an ignored key", with(R"("zz":"\ude00")")},
        {"raw UTF-8", with("\"detail\":\"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"")},
        {"overlong", with("\"detail\":\"\xC0\xAF\"")},
        {"overlong three bytes", with("\"detail\":\"\xE0\x80\xAF\"")},
        {"UTF-8 surrogate", with("\"detail\":\"\xED\xA0\x80\"")},
        {"past U+10FFFF", with("\"detail\":\"\xF4\x90\x80\x80\"")},
        {"lone continuation", with("\"detail\":\"\x80\"")},
        {"cut sequence", with("\"detail\":\"\xE2\x82\"")},
        {"cut sequence at the end", kHead + ",\"detail\":\"\xE2\x82"},
        {"F5 byte", with("\"detail\":\"\xF5\x80\x80\x80\"")},
        {"invalid UTF-8 in an ignored key", with("\"zz\":\"\xFF\"")},
        {"invalid UTF-8 in a key", with("\"\xFF\":1")},
        {"invalid UTF-8 outside strings", kHead + "\xC3\xA9}"},
        {"control character", with("\"detail\":\"a\tb\"")},
        {"NUL in a string", with(std::string("\"detail\":\"a\0b\"", 13))},
        {"NUL after the object", with("") + std::string(1, '\0')},
        {"DEL in a string", with("\"detail\":\"a\x7F\"")},
        {"escaped key", R"({"t\u0079pe":"notify","sour\u0063e":"c","event":"e","\u0074itle":"t"})"},
        {"empty key", with(R"("":1)")},
        {"duplicate, last wins", with(R"("title":"a","title":"b")")},
        {"duplicate, wrong type then right", with(R"("title":1,"title":"b")")},
        {"duplicate, right then wrong type", with(R"("title":"a","title":1)")},
        {"duplicate, then null", with(R"("title":"a","title":null)")},
        {"duplicate required, last null", with(R"("source":null)")},
        {"duplicate type", with(R"("type":"request")")},
        {"duplicate type, unknown last", with(R"("type":"nope")")},
        {"duplicate nested", with(R"("todos":[{"content":"a","content":1,"status":"s"}])")},
        {"duplicate nested, fixed", with(R"("todos":[{"content":1,"content":"a","status":"s"}])")},
        {"duplicate list, fixed", with(R"("todos":[1],"todos":[])")},
        {"duplicate termMeta key", with(R"("termMeta":{"a":"1","a":"2"})")},
        {"duplicate termMeta key, wrong then right", with(R"("termMeta":{"a":1,"a":"2"})")},
        {"duplicate termMeta key, right then wrong", with(R"("termMeta":{"a":"1","b":"x","a":null})")},
        {"termMeta empty", with(R"("termMeta":{})")},
        {"termMeta not an object", with(R"("termMeta":["a"])")},
        {"null fields are absent", with(R"("title":null,"v":null,"gitDirty":null,"todos":null,"replyBy":null)")},
        {"null in a list", with(R"("cutFields":["a",null])")},
        {"empty cutFields", with(R"("cutFields":[])")},
        {"integers",
         with(R"("tokensIn":0,"tokensOut":-0,"contextTokens":9223372036854775807,"v":-9223372036854775808)")},
        {"integer past int64", with(R"("tokensIn":9223372036854775808)")},
        {"integer past uint64", with(R"("tokensIn":18446744073709551616)")},
        {"negative past int64", with(R"("tokensIn":-9223372036854775809)")},
        {"negative far past int64", with(R"("tokensIn":-9223372036854777856)")},
        {"whole real", with(R"("tokensIn":2.0,"tokensOut":1e3,"contextTokens":-4E+2)")},
        {"fraction", with(R"("tokensIn":1.5)")},
        {"real at 2^63", with(R"("tokensIn":9.223372036854775808e18)")},
        {"real just below 2^63", with(R"("tokensIn":9.223372036854774784e18)")},
        {"tiny real", with(R"("tokensIn":1e-400)")},
        {"number overflow", with(R"("tokensIn":1e400)")},
        {"number overflow in an ignored key", with(R"("zz":-1e309)")},
        {"long integer in an ignored key", with(R"("zz":123456789012345678901234567890)")},
        {"huge integer in an ignored key", with("\"zz\":" + std::string(400, '9'))},
        {"leading zero", with(R"("tokensIn":01)")},
        {"minus zero real", with(R"("replyBy":-0.0)")},
        {"minus zero integer", with(R"("replyBy":-0)")},
        {"replyBy integer", with(R"("replyBy":12)")},
        {"replyBy huge integer", with(R"("replyBy":18446744073709551615)")},
        {"replyBy string", with(R"("replyBy":"12")")},
        {"plus sign", with(R"("tokensIn":+1)")},
        {"bare dot", with(R"("tokensIn":1.)")},
        {"dot first", with(R"("tokensIn":.5)")},
        {"bare exponent", with(R"("tokensIn":1e)")},
        {"bare minus", with(R"("tokensIn":-)")},
        {"number then letter", with(R"("tokensIn":1x)")},
        {"booleans", with(R"("gitDirty":true)")},
        {"boolean as number", with(R"("gitDirty":1)")},
        {"misspelt literal", with(R"("gitDirty":tru)")},
        {"literal with tail", with(R"("gitDirty":truex)")},
        {"null misspelt", with(R"("title":nul)")},
        {"capital literal", with(R"("gitDirty":True)")},
        {"question lacks multiSelect", with(R"("questions":[{"question":"q","options":[]}])")},
        {"question multiSelect null", with(R"("questions":[{"question":"q","multiSelect":null,"options":[]}])")},
        {"question header null",
         with(R"("questions":[{"question":"q","header":null,"multiSelect":true,"options":[]}])")},
        {"option description null",
         with(R"("questions":[{"question":"q","multiSelect":true,"options":[{"label":"a","description":null}]}])")},
        {"option without label",
         with(R"("questions":[{"question":"q","multiSelect":true,"options":[{"description":"d"}]}])")},
        {"question not an object", with(R"("questions":["q"])")},
        {"questions with extra keys",
         with(
             R"("questions":[{"question":"q","x":{"y":[1,{"z":null}]},"multiSelect":false,"options":[{"label":"a","w":[]}]}])")},
        {"todo lacks status", with(R"("todos":[{"content":"c"}])")},
        {"suggestion json not a string", with(R"("suggestions":[{"label":"l","json":{"a":1}}])")},
        {"diffStat reals", with(R"("diffStat":[1.0,2e0,-3])")},
        {"diffStat fraction", with(R"("diffStat":[1.5])")},
        {"nested unknown values", with(R"("zz":{"a":[1,2,{"b":[[],{}]}],"c":"d"},"yy":[[[[]]]])")},
        {"unbalanced nesting", with(R"("zz":[[1]})")},
        {"object closed as array", with(R"("zz":{"a":1])")},
        {"missing colon", with(R"("zz" 1)")},
        {"missing comma", with(R"("zz":1 "yy":2)")},
        {"number as key", kHead + ",1:2}"},
        {"empty value", with(R"("zz":)")},
        {"white space inside lists", with("\"diffStat\" : [ 1 , 2\n,\t3 ] , \"todos\" : [ ] , \"termMeta\" : { }")},
    };
}

// Random lines: mostly messages, with every kind of value in and out of place, then cut and
// altered, so that the two readers meet what a broken or hostile client might send.
class LineMaker
{
public:
    // The generator is seeded here and nowhere else, so a given seed always yields the same
    // sequence of lines and alterations.
    explicit LineMaker(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // Builds one object with optional white space around its tokens, then appends zero to seven
    // more members whose keys may repeat or be unknown.
    std::string message()
    {
        // Holds every field name, plus "zz" as an unknown key and "Type" as a key that differs
        // from "type" only in case.
        static const char* const keys[] = {
            "v",           "hookVersion",   "type",
            "source",      "event",         "title",
            "tool",        "detail",        "commandDescription",
            "plan",        "diffOld",       "diffNew",
            "imagePath",   "questions",     "userMessage",
            "cwd",         "terminal",      "tty",
            "termMeta",    "model",         "host",
            "gitBranch",   "gitDirty",      "tokensIn",
            "tokensOut",   "sessionId",     "todos",
            "suggestions", "contextTokens", "diffStat",
            "cutFields",   "replyBy",       "zz",
            "Type",
        };
        std::string out = space() + "{";
        bool first = true;
        // The lambda captures `out` and `first` by reference, writes a comma before every member
        // except the first, and may pad around the key, the colon and the value.
        auto member = [&](const std::string& key, const std::string& value) {
            if (!first)
                out += ",";
            first = false;
            out += space() + "\"" + key + "\"" + space() + ":" + space() + value + space();
        };
        // The required fields are nearly always there, so that most lines get past them.
        if (chance(95))
            member("type", pick({"\"notify\"", "\"request\"", "\"control\"", "\"notify\"", "\"other\"", "null", "3"}));
        // Most of the time the value is a string from text(); otherwise it is any value at depth
        // 1, such as a number, a literal or a one-level list or object.
        if (chance(95))
            member("source", chance(95) ? text() : value(1));
        if (chance(95))
            member("event", chance(95) ? text() : value(1));
        // below(8) gives 0 to 7 extra members.
        const int count = below(8);
        for (int i = 0; i < count; ++i) {
            // Keys are drawn with replacement, so one line can hold the same field twice and
            // exercise which duplicate wins.
            const std::string key = keys[below(static_cast<int>(std::size(keys)))];
            // fieldValue is chosen from the plain key, so an escaped key still carries a value of
            // the right type, and both readers must unescape it to match.
            member(chance(5) ? escapedKey(key) : key, fieldValue(key));
        }
        out += "}" + space();
        return out;
    }

    // The line cut short, or with one byte changed, added or taken out.
    std::string altered(std::string line)
    {
        // below(0) would ask uniform_int_distribution for the range 0 to -1, so an empty line is
        // returned as it is.
        if (line.empty())
            return line;
        // `at` lies in 0 to size - 1, so every branch below stays inside the string.
        const auto at = static_cast<std::size_t>(below(static_cast<int>(line.size())));
        switch (below(4)) {
        case 0:
            // Keeps the first `at` bytes; when `at` is 0 the line becomes empty.
            line.resize(at);
            break;
        case 1:
            // Overwrites one byte with a JSON-like byte or any byte value.
            line[at] = byte();
            break;
        case 2:
            // Inserts before position `at`, so the last byte of the line is never followed by an
            // insertion.
            line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), byte());
            break;
        default:
            // Removes exactly one byte at `at`.
            line.erase(at, 1);
            break;
        }
        return line;
    }

private:
    // Returns 0 to n - 1 inclusive, and n must be at least 1 for a valid range.
    int below(int n)
    {
        return std::uniform_int_distribution<int>(0, n - 1)(m_random);
    }
    bool chance(int percent)
    {
        // chance(5) is true when below(100) gives 0 to 4, which is 5 out of 100 draws.
        return below(100) < percent;
    }
    std::string pick(std::initializer_list<const char*> choices)
    {
        // Choices repeated in the list weigh more; for example, "notify" appears twice among the
        // seven type choices.
        return *(choices.begin() + below(static_cast<int>(choices.size())));
    }
    char byte()
    {
        // Half the time the byte comes from this table, and sizeof minus 1 leaves out the
        // terminating NUL.
        static const char bytes[] = "{}[]\",:\\u0123456789-+.eE tnfrl\x80\xC3\xBF\xED\xF0";
        if (chance(50))
            return bytes[below(static_cast<int>(sizeof bytes - 1))];
        // The other half takes any of the 256 byte values, NUL included.
        return static_cast<char>(below(256));
    }
    std::string space()
    {
        // Nine draws in ten add no white space, so most tokens sit directly next to each other.
        if (!chance(10))
            return "";
        return pick({" ", "\t", "\n", "\r", "  ", " \n "});
    }

    std::string escapedKey(const std::string& key)
    {
        // The same key with one letter as a \u escape.
        std::string out;
        // Exactly one position in the key is escaped.
        const auto at = static_cast<std::size_t>(below(static_cast<int>(key.size())));
        for (std::size_t i = 0; i < key.size(); ++i) {
            if (i == at) {
                char code[8];
                std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(key[i]));
                out += code;
            } else {
                out += key[i];
            }
        }
        return out;
    }

    std::string text()
    {
        static const char* const pieces[] = {
            "a",
            "Hello",
            " ",
            "\\\"",
            "\\\\",
            "\\/",
            "\\b",
            "\\f",
            "\\n",
            "\\r",
            "\\t",
            "\\u0041",
            "\\u00e9",
            "\\u0000",
            "\\u20ac",
            "\\uD83D\\uDE00",
            "\\ud800\\udfff",
            "\\udbff\\udc00",
            "\xC3\xA9",
            "\xE2\x82\xAC",
            "\xF0\x9F\x98\x80",
            "\xEF\xBF\xBF",
            "\x7F",
            "/home/user",
            "npm test",
            // Rarely, what a reader must refuse.
            "\\ud800",
            "\\udc00",
            "\\ud800\\u0041",
            "\\x",
            "\\u12",
            "\xC0\x80",
            "\xED\xA0\x80",
            "\xF4\x90\x80\x80",
            "\x80",
            "\xFF",
            "\t",
            "\x01",
        };
        // refused counts entries taken from the end of pieces, so adding entries before or after
        // the refused group must keep this count matching.
        constexpr int refused = 13; // the last pieces
        std::string out = "\"";
        // From zero to five pieces, so the empty string "" is produced too.
        const int count = below(6);
        for (int i = 0; i < count; ++i) {
            const int n = static_cast<int>(std::size(pieces));
            // With 3 percent chance, n - 1 - below(refused) picks one of the last 13 entries;
            // otherwise below(n - refused) picks one of the earlier ones.
            out += pieces[chance(3) ? n - 1 - below(refused) : below(n - refused)];
        }
        return out + "\"";
    }

    std::string number()
    {
        // The accepted spellings cover the int64 and uint64 boundaries, reals that are whole or
        // fractional, and values that underflow, while the refused spellings sit at the end.
        static const char* const numbers[] = {
            "0",
            "-0",
            "7",
            "-12",
            "42",
            "1.5",
            "-2.25",
            "2.0",
            "1e3",
            "1E+2",
            "-4e-0",
            "0.1e1",
            "9223372036854775807",
            "9223372036854775808",
            "-9223372036854775808",
            "-9223372036854775809",
            "18446744073709551615",
            "18446744073709551616",
            "123456789012345678901234567890",
            "9.223372036854775808e18",
            "1e-400",
            "4.9e-324",
            "1.7976931348623157e308",
            "-0.0",
            "12345.678",
            // Rarely, what a reader must refuse.
            "1e400",
            "-1e309",
            "01",
            "1.",
            ".5",
            "+1",
            "-",
            "1e",
            "1e+",
            "0x10",
        };
        constexpr int refused = 10;
        const int n = static_cast<int>(std::size(numbers));
        return numbers[chance(3) ? n - 1 - below(refused) : below(n - refused)];
    }

    // Any JSON value, nested up to `depth` more levels.
    std::string value(int depth)
    {
        // When depth is 0, only cases 0 to 4 can come up, which are all scalars, so the recursion
        // stops. Number appears in two cases, so it is drawn twice as often.
        switch (below(depth > 0 ? 7 : 5)) {
        case 0:
            return text();
        case 1:
            return number();
        case 2:
            return pick({"true", "false", "null"});
        case 3:
            // Most of the time this is another string; otherwise it is a misspelt or wrongly
            // capitalized literal that both readers must refuse.
            return chance(90) ? text() : pick({"tru", "nul", "fals", "True", "nulll"});
        case 4:
            return number();
        case 5: {
            std::string out = "[" + space();
            const int count = below(4);
            for (int i = 0; i < count; ++i)
                out += (i ? "," : "") + value(depth - 1) + space();
            return out + "]";
        }
        default: {
            std::string out = "{" + space();
            const int count = below(4);
            for (int i = 0; i < count; ++i)
                out += (i ? "," : "") + space() + text() + space() + ":" + value(depth - 1);
            return out + "}";
        }
        }
    }

    // Builds zero to three elements, and any element may be replaced by an arbitrary value.
    template <typename F> std::string list(F element)
    {
        std::string out = "[" + space();
        const int count = below(4);
        for (int i = 0; i < count; ++i)
            out += (i ? "," : "") + space() + (chance(5) ? value(1) : element()) + space();
        return out + "]";
    }

    // Builds an object from the named fields in order, each made by its own generator.
    std::string record(std::initializer_list<std::pair<const char*, std::function<std::string()>>> fields)
    {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, make] : fields) {
            // Fields left out, repeated, out of type or joined by unknown ones.
            const int times = chance(8) ? 0 : (chance(8) ? 2 : 1);
            for (int t = 0; t < times; ++t) {
                // A value of any type stands in for the field's own generator 5 percent of the
                // time, testing type mismatches inside records.
                out += (first ? "" : ",") + space() + "\"" + key + "\":" + (chance(5) ? value(1) : make());
                first = false;
            }
            if (chance(8)) {
                out += (first ? "" : ",") + std::string("\"extra\":") + value(2);
                first = false;
            }
        }
        return out + "}";
    }

    // The kind of value follows the field's expected type, so most lines reach the decoders' type
    // conversions rather than failing early.
    std::string fieldValue(const std::string& key)
    {
        // Mostly a value of the field's type, sometimes null or any value at all.
        if (chance(5))
            return "null";
        if (chance(8))
            return value(3);
        // Numeric fields draw from number(), which includes fractions, reals and integers past
        // int64, so both readers' range rules are compared.
        if (key == "v" || key == "tokensIn" || key == "tokensOut" || key == "contextTokens" || key == "replyBy")
            return number();
        if (key == "gitDirty")
            return pick({"true", "false"});
        if (key == "type")
            return pick({"\"notify\"", "\"request\"", "\"control\""});
        if (key == "diffStat")
            return list([this] { return number(); });
        if (key == "cutFields")
            return list([this] { return text(); });
        // "pane" is listed twice, so duplicate termMeta keys come up often.
        if (key == "termMeta") {
            std::string out = "{";
            const int count = below(4);
            // A count of 0 gives an empty object, matching the "termMeta empty" case.
            for (int i = 0; i < count; ++i)
                out += (i ? "," : "") + pick({"\"pane\"", "\"window\"", "\"pane\""}) + ":"
                       + (chance(90) ? text() : value(1));
            return out + "}";
        }
        if (key == "todos")
            return list([this] {
                return record({{"content", [this] { return text(); }}, {"status", [this] { return text(); }}});
            });
        if (key == "suggestions")
            return list([this] {
                return record({{"label", [this] { return text(); }}, {"json", [this] { return text(); }}});
            });
        // Nests records three levels deep: a list of questions, each question holding a list of
        // option records.
        if (key == "questions") {
            return list([this] {
                return record({
                    {"question", [this] { return text(); }},
                    {"header", [this] { return text(); }},
                    {"multiSelect",
                     [this] {
                         return pick({"true", "false"});
                     }},
                    {"options",
                     [this] {
                         return list([this] {
                             return record(
                                 {{"label", [this] { return text(); }}, {"description", [this] { return text(); }}});
                         });
                     }},
                });
            });
        }
        // The unknown key may hold anything, up to three levels of nesting.
        if (key == "zz")
            return value(3);
        // Every remaining key, "Type" included, gets a string.
        return text();
    }

    // The Mersenne Twister engine behind every random choice in the class.
    std::mt19937 m_random;
};

// A message whose ignored key holds `inner` nested `depth` times.
std::string nestedLine(const std::string& open, const std::string& inner, const std::string& close, std::size_t depth)
{
    // For example, nestedLine("[", "1", "]", 2) gives kHead followed by ,"zz":[[1]]}.
    std::string line = kHead + ",\"zz\":";
    // Reserves room up front, because the depth can run to hundreds of thousands of levels and
    // appending would otherwise reallocate many times.
    line.reserve(line.size() + depth * (open.size() + close.size()) + inner.size() + 2);
    for (std::size_t i = 0; i < depth; ++i)
        line += open;
    line += inner;
    for (std::size_t i = 0; i < depth; ++i)
        line += close;
    return line + "}";
}

// A named builder that takes a target size in bytes and returns a line of about that length.
struct HostileLine
{
    const char* name;
    std::function<std::string(std::size_t bytes)> make;
};

// Lines of about `bytes` bytes built to make a reader slow.
const HostileLine kHostileLines[] = {
    {"deep arrays", [](std::size_t bytes) { return nestedLine("[", "1", "]", bytes / 2); }},
    {"deep objects", [](std::size_t bytes) { return nestedLine("{\"a\":", "1", "}", bytes / 6); }},
    {"deep lists in a field",
     [](std::size_t bytes) {
         // The nesting goes under "questions", so the reader meets arrays where it expects
         // question objects.
         std::string line = kHead + ",\"questions\":[";
         // bytes / 2 opening brackets and bytes / 2 closing ones, so the nesting is balanced.
         line += std::string(bytes / 2, '[') + std::string(bytes / 2, ']');
         return line + "]}";
     }},
    {"long escaped text",
     [](std::size_t bytes) {
         std::string detail;
         while (detail.size() < bytes)
             detail += "line \\\"quoted\\\" \\u00e9\\ud83d\\ude00 \xE2\x82\xAC\\n";
         return with("\"detail\":\"" + detail + "\"");
     }},
    {"many short keys",
     [](std::size_t bytes) {
         std::string members;
         // Keys cycle from k0 to k999, so past 1000 members the unknown keys repeat, while the
         // values keep counting up.
         for (int i = 0; members.size() < bytes; ++i)
             members += "\"k" + std::to_string(i % 1000) + "\":" + std::to_string(i) + ",";
         return with(members + "\"title\":\"t\"");
     }},
    {"many repeated fields",
     [](std::size_t bytes) {
         std::string members;
         // Known fields repeat many times, null included, so the rule that the last duplicate wins
         // applies on every pass.
         while (members.size() < bytes)
             members += R"("title":"abc","tokensIn":12,"cwd":null,)";
         return with(members + "\"tool\":\"t\"");
     }},
    {"many list elements",
     [](std::size_t bytes) {
         // Integers, negatives and a whole real fill a known numeric list, and the closing 0] ends
         // it.
         std::string members = "\"diffStat\":[";
         while (members.size() < bytes)
             members += "12345,-6,7.0,";
         return with(members + "0]");
     }},
    {"long number", [](std::size_t bytes) { return with("\"zz\":1" + std::string(bytes, '0') + ".5e-3"); }},
};

} // namespace

// Compares both readers on each named case and counts the cases both accept.
TEST(InboundDecode, ReadsTrickyLinesAsTheDocumentDoes)
{
    int accepted = 0;
    const auto cases = trickyLines();
    for (const auto& c : cases) {
        // Puts the case name in any failure message from the check below.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decodeAlike(c.text, &accepted));
    }
    // Both kinds are there: a reader refusing everything would not pass.
    EXPECT_GT(accepted, 40);
    // At least 40 cases must be accepted and at least 40 refused, so a reader that reads
    // everything fails as well.
    EXPECT_LT(accepted, static_cast<int>(cases.size()) - 40);
}

TEST(InboundDecode, ReadsRandomAndAlteredLinesAsTheDocumentDoes)
{
    // A fixed seed makes each run generate the same lines.
    LineMaker maker(43);
    int accepted = 0;
    int alteredAccepted = 0;
    int failures = 0;
    constexpr int kLines = 3000;
    // Stops after 20 failures, so one mismatch repeated thousands of times does not bury the
    // output.
    for (int i = 0; i < kLines && failures < 20; ++i) {
        const std::string line = maker.message();
        if (!decodeAlike(line, &accepted)) {
            // The check runs again without a counter, only to get its failure message for
            // ADD_FAILURE.
            ADD_FAILURE() << decodeAlike(line).message();
            ++failures;
        }
        // Each line gets three independent alterations, and their acceptances are counted apart
        // from the unaltered ones.
        for (int a = 0; a < 3; ++a) {
            const std::string changed = maker.altered(line);
            if (!decodeAlike(changed, &alteredAccepted)) {
                ADD_FAILURE() << decodeAlike(changed).message();
                ++failures;
            }
        }
    }
    // Enough of the lines read to compare the messages, not only the refusals.
    EXPECT_GT(accepted, kLines / 5);
    // Altered lines must still be accepted at least a tenth as often as the number of lines, so
    // some changes, such as those in white space or inside strings, keep the line valid.
    EXPECT_GT(alteredAccepted, kLines / 10);
}

TEST(InboundDecode, HostileLinesTakeLinearTime)
{
    // The large line is eight times this, about one megabyte.
    constexpr std::size_t kSmall = 125'000;
    for (const auto& hostile : kHostileLines) {
        SCOPED_TRACE(hostile.name);
        const std::string small = hostile.make(kSmall);
        const std::string large = hostile.make(8 * kSmall);
        // Agreement is checked only on the small line; the timing below uses decodeInbound alone.
        EXPECT_TRUE(decodeAlike(small));
        const auto [smallTime, largeTime] =
            growthTimes([&] { (void)decodeInbound(small); }, [&] { (void)decodeInbound(large); });
        // A linear reader should take at most kLinearGrowthLimit times the small time, and the 5.0
        // added to that bound keeps very short small times from failing on noise.
        EXPECT_LT(largeTime, kLinearGrowthLimit * smallTime + 5.0) << smallTime << " ms against " << largeTime << " ms";
    }
}

TEST(InboundDecode, DeepNestingNeedsNoDeepStack)
{
    // A megabyte of nesting: a reader that recursed per level would overflow the stack (the
    // sanitizers' frames are large), so reading it at all shows the depth costs no stack.
    const std::string arrays = nestedLine("[", "", "]", 500'000);
    // 500,000 levels of empty arrays sit under the unknown key "zz".
    const auto message = decodeInbound(arrays);
    ASSERT_TRUE(message);
    // The required fields come before the nesting, and checking event shows the line was read to
    // the end and the message kept.
    EXPECT_EQ(message->event, "PreToolUse");
    // Each level opens a one-key object, and {} is the innermost value.
    const std::string objects = nestedLine("{\"a\":", "{}", "}", 200'000);
    EXPECT_TRUE(decodeInbound(objects));

    // Nested where the message expects its own records, and cut before its end.
    std::string inQuestions =
        kHead + ",\"questions\":[{\"question\":\"q\",\"multiSelect\":true,\"options\":[{\"label\":\"a\",\"x\":";
    // The nesting sits under an unknown key inside an option, so it is skipped while the reader is
    // inside question and option records.
    inQuestions += std::string(500'000, '[') + std::string(500'000, ']') + "}]}]}";
    EXPECT_TRUE(decodeInbound(inQuestions));
    // Cutting the arrays line in half ends it within the opening brackets, so the nesting is never
    // closed and the reader must refuse.
    EXPECT_FALSE(decodeInbound(std::string_view(arrays).substr(0, arrays.size() / 2)));
    EXPECT_FALSE(decodeInbound(kHead + ",\"todos\":" + std::string(1'000'000, '[')));
}
